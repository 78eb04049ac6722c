//! What the range check in an enum twin's `from_unaligned` costs on 1 MB of
//! twins, next to validating the bytes: the checked conversion against a bare
//! transmute of the byte (what the conversion did before it checked), both
//! summed and one value at a time. The runs are interleaved and the fastest
//! of each kept, so that drift of the machine's speed affects all alike.
//!
//! ```sh
//! cargo bench -p tessel-derive-tests --bench enum_twins
//! ```

// Measured loops inline their conversions, as a user's would.
#![allow(clippy::inline_always)]

use std::hint::black_box;
use std::time::{Duration, Instant};
use tessel::make_ule;
use tessel::ule::{AsULE, ULE};

#[make_ule(LetterULE)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
#[allow(dead_code)] // the values are only ever read from bytes
enum Letter {
    A = 0,
    B = 1,
    C = 2,
    D = 3,
    E = 4,
    F = 5,
    G = 6,
    H = 7,
    I = 8,
    J = 9,
    K = 10,
    L = 11,
    M = 12,
    N = 13,
    O = 14,
    P = 15,
}

const BYTES: usize = 1 << 20;
const ROUNDS: usize = 300;

#[inline(always)]
fn unchecked(twin: LetterULE) -> Letter {
    // SAFETY: the twins below were validated, so every byte is a discriminant of `Letter`.
    unsafe { std::mem::transmute::<u8, Letter>(twin.0) }
}

#[inline(always)]
fn sum(twins: &[LetterULE], convert: impl Fn(LetterULE) -> Letter) -> u64 {
    black_box(twins).iter().map(|&t| convert(t) as u64).sum()
}

#[inline(always)]
fn each(twins: &[LetterULE], convert: impl Fn(LetterULE) -> Letter) -> u64 {
    for &t in black_box(twins) {
        black_box(convert(t));
    }
    0
}

fn main() {
    let bytes: Vec<u8> = (0..BYTES)
        .map(|i| u8::try_from(i * 7 % 16).expect("below 16"))
        .collect();
    let twins: &[LetterULE] = LetterULE::parse_slice(&bytes).unwrap();
    let runs: [(&str, &dyn Fn() -> u64); 5] = [
        ("validate_bytes", &|| {
            u64::from(LetterULE::validate_bytes(black_box(&bytes)).is_ok())
        }),
        ("from_unaligned, summed", &|| sum(twins, Letter::from_unaligned)),
        ("transmute, summed", &|| sum(twins, unchecked)),
        ("from_unaligned, one by one", &|| each(twins, Letter::from_unaligned)),
        ("transmute, one by one", &|| each(twins, unchecked)),
    ];
    let mut best = [Duration::MAX; 5];
    for _ in 0..ROUNDS {
        for (i, (_, run)) in runs.iter().enumerate() {
            let start = Instant::now();
            black_box(run());
            best[i] = best[i].min(start.elapsed());
        }
    }
    println!("1 MB of enum twins, fastest of {ROUNDS} interleaved runs:");
    for ((name, _), d) in runs.iter().zip(best) {
        let secs = d.as_secs_f64();
        println!(
            "  {name:28} {:8.1} µs  {:5.2} GB/s",
            secs * 1e6,
            f64::from(u32::try_from(BYTES).expect("1 MB")) / secs / 1e9
        );
    }
}
