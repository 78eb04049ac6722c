//! Property tests of the run formats, with a fixed seed so that every run checks the same
//! cases. `PROPTEST_CASES` sets the number of cases (256 by default).

use crate::ule::{MultiFieldsULE, VarULE};
use crate::vecs::{Index16, Index32, Index8, VarTesselFormat};
use crate::{TesselSlice, VarTessel, VarTesselSlice};
use alloc::string::{String, ToString};
use alloc::vec;
use alloc::vec::Vec;
use proptest::prelude::*;
use proptest::test_runner::{Config, RngSeed, TestRunner};

/// Runs `test` on values of `strategy` with the fixed seed.
fn check<S: Strategy>(strategy: S, test: impl Fn(S::Value) -> Result<(), TestCaseError>) {
    let config = Config {
        rng_seed: RngSeed::Fixed(0x007E_55E1),
        failure_persistence: None,
        ..Config::default()
    };
    let mut runner = TestRunner::new(config);
    if let Err(e) = runner.run(&strategy, test) {
        panic!("{e}");
    }
}

/// Strings of any characters, short enough to make runs of many of them.
fn strings() -> impl Strategy<Value = Vec<String>> {
    prop::collection::vec(any::<String>().prop_map(|s| s.chars().take(12).collect()), 0..24)
}

/// Strings whose run fits the format `F`: for `Index8` at most 8 values of at most 7
/// characters (4 bytes each at most), so at most 224 bytes of data.
fn strings_for<F: VarTesselFormat>() -> BoxedStrategy<Vec<String>> {
    if F::INDEX_WIDTH == 1 {
        prop::collection::vec(any::<String>().prop_map(|s| s.chars().take(7).collect()), 0..8).boxed()
    } else {
        strings().boxed()
    }
}

/// Byte strings that are often close to a valid run: mostly small numbers.
fn near_runs() -> impl Strategy<Value = Vec<u8>> {
    prop::collection::vec(prop_oneof![3 => 0u8..6, 1 => any::<u8>()], 0..24)
}

/// A valid run of strings, a position in it and a byte to put there.
fn corruption<F: VarTesselFormat>() -> impl Strategy<Value = (Vec<String>, prop::sample::Index, u8)> {
    (strings_for::<F>(), any::<prop::sample::Index>(), any::<u8>())
}

/// The bytes that encoding the values of a parsed run of strings gives.
fn reencode_strings<F: VarTesselFormat>(run: &VarTesselSlice<str, F>) -> Vec<u8> {
    VarTessel::<str, F>::from_elements(&run.iter().collect::<Vec<_>>())
        .as_bytes()
        .to_vec()
}

/// The bytes that encoding the fields of a parsed run of three fields gives.
fn reencode_fields<F: VarTesselFormat>(multi: &MultiFieldsULE<3, F>) -> Vec<u8> {
    let fields = [multi.field_bytes(0), multi.field_bytes(1), multi.field_bytes(2)];
    let lengths = fields.map(<[u8]>::len);
    let mut out = vec![0; MultiFieldsULE::<3, F>::compute_encoded_len_for(lengths)];
    let new = MultiFieldsULE::<3, F>::new_from_lengths_partially_initialized(lengths, &mut out);
    for (i, field) in fields.iter().enumerate() {
        // SAFETY: written as bytes; nothing reads it as another type.
        unsafe { new.set_field_at::<[u8], [u8]>(i, *field) };
    }
    out
}

/// Accepted bytes re-encode to themselves; refused bytes are simply refused.
fn canonical_if_accepted<F: VarTesselFormat>(bytes: &[u8]) -> Result<(), TestCaseError> {
    if let Ok(run) = VarTesselSlice::<str, F>::parse_bytes(bytes) {
        prop_assert_eq!(reencode_strings(run), bytes);
    }
    if let Ok(multi) = MultiFieldsULE::<3, F>::parse_bytes(bytes) {
        prop_assert_eq!(reencode_fields(multi), bytes);
    }
    if let Ok(nested) = VarTesselSlice::<VarTesselSlice<str, Index8>, F>::parse_bytes(bytes) {
        let inner: Vec<&VarTesselSlice<str, Index8>> = nested.iter().collect();
        let again = VarTessel::<VarTesselSlice<str, Index8>, F>::from_elements(&inner);
        prop_assert_eq!(again.as_bytes(), bytes);
    }
    Ok(())
}

fn strings_round_trip<F: VarTesselFormat>() {
    check(strings_for::<F>(), |values| {
        let owned: VarTessel<str, F> = VarTessel::from_elements(&values);
        let parsed =
            VarTessel::<str, F>::parse_bytes(owned.as_bytes()).map_err(|e| TestCaseError::fail(e.to_string()))?;
        prop_assert_eq!(parsed.len(), values.len());
        for (i, value) in values.iter().enumerate() {
            prop_assert_eq!(parsed.get(i), Some(value.as_str()));
        }
        prop_assert_eq!(
            parsed.iter().collect::<Vec<_>>(),
            values.iter().map(String::as_str).collect::<Vec<_>>()
        );
        // Every proper prefix is refused: a run cut short is never mistaken for a shorter one.
        for end in 0..owned.as_bytes().len() {
            prop_assert!(
                VarTesselSlice::<str, F>::parse_bytes(&owned.as_bytes()[..end]).is_err(),
                "prefix {}",
                end
            );
        }
        Ok(())
    });
}

#[test]
fn strings_round_trip_with_each_width() {
    strings_round_trip::<Index8>();
    strings_round_trip::<Index16>();
    strings_round_trip::<Index32>();
}

#[test]
fn nested_and_numeric_runs_round_trip() {
    let nested = prop::collection::vec(strings(), 0..6);
    check(nested, |values| {
        let owned: VarTessel<VarTesselSlice<str>> = VarTessel::from_elements(&values);
        let parsed = VarTessel::<VarTesselSlice<str>>::parse_bytes(owned.as_bytes()).unwrap();
        prop_assert_eq!(parsed.len(), values.len());
        for (inner, expected) in parsed.iter().zip(&values) {
            prop_assert_eq!(
                inner.iter().collect::<Vec<_>>(),
                expected.iter().map(String::as_str).collect::<Vec<_>>()
            );
        }
        Ok(())
    });
    let numbers = prop::collection::vec(prop::collection::vec(any::<u32>(), 0..8), 0..12);
    check(numbers, |values| {
        let owned: VarTessel<TesselSlice<u32>, Index8> = VarTessel::from_elements(&values);
        let parsed = VarTessel::<TesselSlice<u32>, Index8>::parse_bytes(owned.as_bytes()).unwrap();
        prop_assert_eq!(parsed.iter().map(TesselSlice::to_vec).collect::<Vec<_>>(), values);
        Ok(())
    });
}

#[test]
fn fields_round_trip() {
    let fields = (
        any::<String>(),
        prop::collection::vec(any::<u8>(), 0..20),
        prop::collection::vec(any::<u16>(), 0..10),
    );
    check(fields, |(s, b, t)| {
        let lengths = [s.len(), b.len(), t.len() * 2];
        let mut out = vec![0; MultiFieldsULE::<3, Index16>::compute_encoded_len_for(lengths)];
        let multi = MultiFieldsULE::<3, Index16>::new_from_lengths_partially_initialized(lengths, &mut out);
        // SAFETY: each field is written as the type it is read back as.
        unsafe {
            multi.set_field_at::<str, String>(0, &s);
            multi.set_field_at::<[u8], Vec<u8>>(1, &b);
            multi.set_field_at::<TesselSlice<u16>, Vec<u16>>(2, &t);
        }
        let multi = MultiFieldsULE::<3, Index16>::parse_bytes(&out).unwrap();
        // SAFETY: each field is validated as the type it is read as.
        unsafe {
            prop_assert!(multi.validate_field::<str>(0).is_ok());
            prop_assert!(multi.validate_field::<TesselSlice<u16>>(2).is_ok());
            prop_assert_eq!(multi.get_field::<str>(0), s.as_str());
            prop_assert_eq!(multi.get_field::<[u8]>(1), b.as_slice());
            prop_assert_eq!(multi.get_field::<TesselSlice<u16>>(2).to_vec(), t);
        }
        for end in 0..out.len() {
            prop_assert!(MultiFieldsULE::<3, Index16>::parse_bytes(&out[..end]).is_err());
        }
        Ok(())
    });
}

#[test]
fn random_bytes_are_refused_or_canonical() {
    check(near_runs(), |bytes| {
        canonical_if_accepted::<Index8>(&bytes)?;
        canonical_if_accepted::<Index16>(&bytes)?;
        canonical_if_accepted::<Index32>(&bytes)
    });
}

#[test]
fn corruptions_are_refused_or_canonical() {
    fn corrupt<F: VarTesselFormat>() {
        check(corruption::<F>(), |(values, at, byte)| {
            let mut bytes = VarTessel::<str, F>::from_elements(&values).as_bytes().to_vec();
            let i = at.index(bytes.len());
            bytes[i] = byte;
            canonical_if_accepted::<F>(&bytes)
        });
    }
    corrupt::<Index8>();
    corrupt::<Index16>();
    corrupt::<Index32>();
}

#[test]
fn runs_of_strings_validate_like_each_string() {
    // A text of one- to four-byte characters cut into values at random byte positions, so
    // that the values' bytes end to end are always UTF-8 but a value often ends inside a
    // character; sometimes one byte is replaced as well.
    let chars = prop::collection::vec(prop::sample::select(vec!['a', 'é', '€', '😀']), 0..12);
    let cuts = prop::collection::vec(any::<prop::sample::Index>(), 0..5);
    let damage = prop::option::of((any::<prop::sample::Index>(), any::<u8>()));
    check((chars, cuts, damage), |(chars, cuts, damage)| {
        let mut text: Vec<u8> = chars.iter().collect::<String>().into_bytes();
        if let (Some((at, byte)), false) = (damage, text.is_empty()) {
            let i = at.index(text.len());
            text[i] = byte;
        }
        let mut ends: Vec<usize> = cuts.iter().map(|c| c.index(text.len() + 1)).collect();
        ends.push(text.len());
        ends.sort_unstable();
        let mut start = 0;
        let values: Vec<&[u8]> = ends
            .iter()
            .map(|&end| {
                let value = &text[start..end];
                start = end;
                value
            })
            .collect();
        let run: VarTessel<[u8], Index8> = VarTessel::from_elements(&values);
        let each = values.iter().all(|value| core::str::from_utf8(value).is_ok());
        let whole = VarTesselSlice::<str, Index8>::parse_bytes(run.as_bytes());
        prop_assert_eq!(whole.is_ok(), each, "{:?}", values);
        Ok(())
    });
}

#[test]
fn validation_agrees_with_varule() {
    // `parse_bytes` and the trait's `validate_bytes` give the same answer.
    check(near_runs(), |bytes| {
        prop_assert_eq!(
            VarTesselSlice::<[u8], Index8>::parse_bytes(&bytes).is_ok(),
            <VarTesselSlice<[u8], Index8> as VarULE>::validate_bytes(&bytes).is_ok()
        );
        Ok(())
    });
}
