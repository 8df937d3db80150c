// Times other HTML escapers over files, for bench/peers.sh, which runs it in
// turn with tobrin_time_escape over the same corpus files:
//   tobrin-peers MIN_SECONDS FILE...
// Each escaper converts each file into one buffer, cleared and kept from run
// to run, until MIN_SECONDS have passed (at least five runs). A line for each
// escaper and file gives the escaper, the file, its bytes and the best run in
// nanoseconds, separated by tabs. The first line says whether pulldown-cmark
// takes its SSSE3 path: "ssse3\tyes" or "ssse3\tno".
use std::time::{Duration, Instant};

const MIN_RUNS: u32 = 5;

fn best_run(min_time: Duration, mut run: impl FnMut() -> usize) -> u128 {
    let start = Instant::now();
    let mut best = u128::MAX;
    let mut runs = 0;
    let mut written = 0usize;
    while runs < MIN_RUNS || start.elapsed() < min_time {
        let before = Instant::now();
        written = written.wrapping_add(run());
        best = best.min(before.elapsed().as_nanos());
        runs += 1;
    }
    // The output's length goes out (to nowhere), so no run can be left out.
    if written == usize::MAX {
        eprintln!();
    }
    best
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() < 3 {
        eprintln!("usage: {} MIN_SECONDS FILE...", args[0]);
        std::process::exit(2);
    }
    let min_time = Duration::from_secs_f64(args[1].parse().expect("MIN_SECONDS"));
    let ssse3 = is_x86_feature_detected!("ssse3");
    println!("ssse3\t{}", if ssse3 { "yes" } else { "no" });
    for path in &args[2..] {
        let bytes = std::fs::read(path).unwrap_or_else(|e| panic!("{}: {}", path, e));
        let text = std::str::from_utf8(&bytes).expect("a UTF-8 corpus");
        let mut out = String::with_capacity(2 * text.len());
        let mut vec: Vec<u8> = Vec::with_capacity(2 * text.len());
        let report = |name: &str, ns: u128| println!("{}\t{}\t{}\t{}", name, path, text.len(), ns);

        let ns = best_run(min_time, || {
            out.clear();
            pulldown_cmark::escape::escape_html(&mut out, text).unwrap();
            out.len()
        });
        report("pulldown-cmark", ns);

        let ns = best_run(min_time, || {
            vec.clear();
            html_escape::encode_quoted_attribute_to_vec(text, &mut vec).len()
        });
        report("html-escape", ns);

        let ns = best_run(min_time, || {
            use askama_escape::Escaper;
            out.clear();
            askama_escape::Html.write_escaped(&mut out, text).unwrap();
            out.len()
        });
        report("askama_escape", ns);
    }
}
