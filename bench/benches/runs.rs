//! Validating and iterating 1 MB runs of `str` and `[u8]` values, beside their floors:
//! `core::str::from_utf8` over the same bytes for `str`, and one pass over the index for
//! `[u8]` (whose values need no checking).
//!
//! ```sh
//! taskset -c 9-11 cargo bench -p tessel-bench
//! ```

use criterion::{criterion_group, criterion_main, BenchmarkId, Criterion, Throughput};
use std::hint::black_box;
use tessel::vecs::{Index32, VarTesselFormat};
use tessel::{VarTessel, VarTesselSlice};

const TARGET: usize = 1 << 20;

/// Deterministic text values of about `mean` bytes, mostly ASCII with some two- and
/// three-byte characters, until they hold about 1 MB.
fn texts(mean: usize) -> Vec<String> {
    let mut state = 0x2545_F491_4F6C_DD1Du64;
    let mut next = move || {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        state
    };
    let mut total = 0;
    let mut out = Vec::new();
    while total < TARGET {
        let len = usize::try_from(next() % (2 * mean as u64 + 1)).expect("a length below the mean's bound");
        let s: String = (0..len)
            .map(|_| match next() % 32 {
                0 => 'é',
                1 => '€',
                n => char::from(b'a' + (n % 26) as u8),
            })
            .collect();
        total += s.len();
        out.push(s);
    }
    out
}

/// The data part of a run: the values' bytes after the count and the index.
fn data_of(bytes: &[u8]) -> &[u8] {
    let count = Index32::read_index(&bytes[..4]);
    &bytes[4 + 4 * count..]
}

fn validate_and_iterate(c: &mut Criterion) {
    let mut group = c.benchmark_group("1 MB run");
    for mean in [16, 256] {
        let values = texts(mean);
        let strings: VarTessel<str, Index32> = VarTessel::from_elements(&values);
        let bytes = strings.as_bytes();
        let data = data_of(bytes);
        group.throughput(Throughput::BytesDecimal(bytes.len() as u64));

        group.bench_with_input(BenchmarkId::new("VarTesselSlice<str>", mean), bytes, |b, bytes| {
            b.iter(|| {
                let run = VarTesselSlice::<str, Index32>::parse_bytes(black_box(bytes)).unwrap();
                run.iter().map(str::len).sum::<usize>()
            });
        });
        group.bench_with_input(BenchmarkId::new("from_utf8 floor", mean), data, |b, data| {
            b.iter(|| core::str::from_utf8(black_box(data)).unwrap().len());
        });

        let blobs: Vec<&[u8]> = values.iter().map(std::string::String::as_bytes).collect();
        let blobs: VarTessel<[u8], Index32> = VarTessel::from_elements(&blobs);
        let bytes = blobs.as_bytes();
        let index = &bytes[4..bytes.len() - data.len()];
        group.bench_with_input(BenchmarkId::new("VarTesselSlice<[u8]>", mean), bytes, |b, bytes| {
            b.iter(|| {
                let run = VarTesselSlice::<[u8], Index32>::parse_bytes(black_box(bytes)).unwrap();
                run.iter().map(<[u8]>::len).sum::<usize>()
            });
        });
        group.bench_with_input(BenchmarkId::new("index pass floor", mean), index, |b, index| {
            b.iter(|| {
                black_box(index)
                    .chunks_exact(4)
                    .map(Index32::read_index)
                    .fold(0, usize::max)
            });
        });
    }
    group.finish();
}

criterion_group!(benches, validate_and_iterate);
criterion_main!(benches);
