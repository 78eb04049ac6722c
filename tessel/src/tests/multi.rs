//! `MultiFieldsULE`, and the index-width limits of both run formats.

use crate::ule::{MultiFieldsULE, UleError, VarULE};
use crate::vecs::{Index16, Index32, Index8, VarTesselFormat};
use crate::{TesselSlice, VarTessel, VarTesselSlice};
use alloc::string::String;
use alloc::vec;
use alloc::vec::Vec;
use std::format;

/// Encodes a `str`, a `[u8]` and a `TesselSlice<u16>` into a run of three fields.
fn encode<F: VarTesselFormat>(s: &str, b: &[u8], t: &[u16]) -> Vec<u8> {
    let t: Vec<u16> = t.to_vec();
    let lengths = [s.len(), b.len(), t.len() * 2];
    let mut out = vec![0xAA; MultiFieldsULE::<3, F>::compute_encoded_len_for(lengths)];
    let multi = MultiFieldsULE::<3, F>::new_from_lengths_partially_initialized(lengths, &mut out);
    // SAFETY: each field is written as the type it is read back as below.
    unsafe {
        multi.set_field_at::<str, str>(0, s);
        multi.set_field_at::<[u8], [u8]>(1, b);
        multi.set_field_at::<TesselSlice<u16>, Vec<u16>>(2, &t);
    }
    out
}

/// Parses a run of three fields and validates and reads each as its type.
fn decode<F: VarTesselFormat>(bytes: &[u8]) -> Result<(String, Vec<u8>, Vec<u16>), UleError> {
    let multi = MultiFieldsULE::<3, F>::parse_bytes(bytes)?;
    // SAFETY: each field is validated as the type it is read as.
    unsafe {
        multi.validate_field::<str>(0)?;
        multi.validate_field::<[u8]>(1)?;
        multi.validate_field::<TesselSlice<u16>>(2)?;
        Ok((
            multi.get_field::<str>(0).into(),
            multi.get_field::<[u8]>(1).to_vec(),
            multi.get_field::<TesselSlice<u16>>(2).to_vec(),
        ))
    }
}

#[test]
fn fields_round_trip() {
    let bytes = encode::<Index8>("hé", &[9], &[0x0102]);
    assert_eq!(bytes, [3, 4, 6, b'h', 0xC3, 0xA9, 9, 2, 1]);
    assert_eq!(decode::<Index8>(&bytes).unwrap(), ("hé".into(), vec![9], vec![0x0102]));
    let bytes = encode::<Index16>("", &[], &[]);
    assert_eq!(bytes, [0; 6]);
    assert_eq!(decode::<Index16>(&bytes).unwrap(), (String::new(), vec![], vec![]));
    let bytes = encode::<Index32>("x", &[], &[7]);
    assert_eq!(bytes, [1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, b'x', 7, 0]);
    assert_eq!(decode::<Index32>(&bytes).unwrap(), ("x".into(), vec![], vec![7]));

    let multi = MultiFieldsULE::<3, Index32>::parse_bytes(&bytes).unwrap();
    assert_eq!(multi.as_bytes(), &bytes);
    assert_eq!(VarULE::as_bytes(multi).as_ptr(), bytes.as_ptr());
    assert_eq!(multi.field_bytes(2), &[7, 0]);
    assert_eq!(format!("{multi:?}"), "[[120], [], [7, 0]]");
    assert_eq!(&*multi.to_boxed(), multi);
    // SAFETY: field 0 was written as a `str`.
    let s = unsafe { multi.get_field::<str>(0) };
    assert_eq!(s.as_ptr(), bytes[12..].as_ptr());
}

#[test]
fn refuses_bad_runs_and_bad_fields() {
    let index_errors: [&[u8]; 6] = [
        &[],              // no index
        &[0, 0],          // truncated index
        &[1, 0, 0],       // offsets going backwards
        &[0, 0, 1],       // last offset short of the data
        &[0, 0, 0, 0xFF], // data past the last field
        &[0, 0, 5, 1, 2], // offset past the data
    ];
    for bytes in index_errors {
        assert_eq!(
            MultiFieldsULE::<3, Index8>::parse_bytes(bytes),
            Err(UleError::parse::<MultiFieldsULE<3, Index8>>()),
            "{bytes:?}"
        );
    }
    // A good index over a field that its type refuses.
    assert_eq!(decode::<Index8>(&[1, 1, 1, 0xFF]), Err(UleError::parse::<str>()));
    assert_eq!(
        decode::<Index8>(&[0, 0, 1, 0]),
        Err(UleError::length::<crate::ule::LeBytes<2>>(1))
    );
    // No fields at all: only the empty byte string.
    assert!(MultiFieldsULE::<0, Index16>::parse_bytes(&[]).is_ok());
    assert!(MultiFieldsULE::<0, Index16>::parse_bytes(&[0]).is_err());
}

#[test]
#[should_panic(expected = "field 2 of a run of 2 fields")]
fn field_index_is_checked() {
    let multi = MultiFieldsULE::<2, Index8>::parse_bytes(&[0, 0]).unwrap();
    // SAFETY: the index is out of range, which panics before anything is read.
    let _ = unsafe { multi.validate_field::<str>(2) };
}

#[test]
#[should_panic(expected = "field 0 has another length")]
fn field_length_is_checked() {
    let mut out = [0u8; 3];
    let multi = MultiFieldsULE::<2, Index8>::new_from_lengths_partially_initialized([1, 0], &mut out);
    // SAFETY: the length does not match, which panics before anything is written.
    unsafe { multi.set_field_at::<str, str>(0, "ab") };
}

#[test]
#[should_panic(expected = "output length does not match")]
fn output_length_is_checked() {
    let mut out = [0u8; 4];
    MultiFieldsULE::<2, Index8>::new_from_lengths_partially_initialized([1, 0], &mut out);
}

/// Catches the panic of `f` and returns its message.
fn panic_message(f: impl FnOnce() + std::panic::UnwindSafe) -> String {
    let payload = std::panic::catch_unwind(f).expect_err("expected a panic");
    payload
        .downcast_ref::<String>()
        .cloned()
        .or_else(|| payload.downcast_ref::<&str>().map(|s| String::from(*s)))
        .unwrap_or_default()
}

/// The largest data length that `F` allows encodes and reads back in both formats; one
/// byte more is refused with a message that names the limit.
fn data_limit<F: VarTesselFormat>() {
    let max = F::MAX_VALUE;
    let big = "a".repeat(max);
    let run: VarTessel<str, F> = VarTessel::from_elements(&[&big[..max - 1], "b"]);
    let parsed = VarTesselSlice::<str, F>::parse_bytes(run.as_bytes()).unwrap();
    assert_eq!(parsed.get(1), Some("b"));
    assert_eq!(parsed.get(0).map(str::len), Some(max - 1));

    let lengths = [max - 1, 1];
    let mut out = vec![0; MultiFieldsULE::<2, F>::compute_encoded_len_for(lengths)];
    let multi = MultiFieldsULE::<2, F>::new_from_lengths_partially_initialized(lengths, &mut out);
    // SAFETY: written and read as `[u8]`.
    unsafe {
        multi.set_field_at::<[u8], [u8]>(0, &big.as_bytes()[..max - 1]);
        multi.set_field_at::<[u8], [u8]>(1, b"z");
    }
    let multi = MultiFieldsULE::<2, F>::parse_bytes(&out).unwrap();
    // SAFETY: both fields hold bytes, and every byte string is a `[u8]`.
    assert_eq!(unsafe { multi.get_field::<[u8]>(1) }, b"z");

    let expected = format!(
        "{} bytes of data do not fit in a run with {} (at most {max})",
        max + 1,
        F::NAME
    );
    let message = panic_message(|| {
        let strings = [big.as_str(), "b"];
        let _ = VarTessel::<str, F>::from_elements(&strings);
    });
    assert_eq!(message, expected);
    let message = panic_message(|| {
        let _ = MultiFieldsULE::<2, F>::compute_encoded_len_for([max, 1]);
    });
    assert_eq!(message, expected);
}

#[test]
fn data_limits_of_index8_and_index16() {
    data_limit::<Index8>();
    data_limit::<Index16>();
}

#[test]
fn count_limits_of_index8_and_index16() {
    fn check<F: VarTesselFormat>() {
        let max = F::MAX_VALUE;
        let empties = vec![""; max];
        let run: VarTessel<str, F> = VarTessel::from_elements(&empties);
        let parsed = VarTessel::<str, F>::parse_bytes(run.as_bytes()).unwrap();
        assert_eq!(parsed.len(), max);
        assert_eq!(parsed.get(max - 1), Some(""));
        let one_more = vec![""; max + 1];
        let message = panic_message(|| {
            let _ = VarTessel::<str, F>::from_elements(&one_more);
        });
        assert_eq!(
            message,
            format!(
                "{} values do not fit in a run with {} (at most {max})",
                max + 1,
                F::NAME
            )
        );
    }
    check::<Index8>();
    check::<Index16>();
}

/// An encoder of `n` zero bytes as a `[u8]`, whose length is known without storing them.
struct Zeros(usize);

// SAFETY: `n` zero bytes are a valid `[u8]` of length `n`, the length reported.
unsafe impl crate::ule::EncodeAsVarULE<[u8]> for Zeros {
    fn encode_var_ule_as_slices<R>(&self, _cb: impl FnOnce(&[&[u8]]) -> R) -> R {
        unreachable!("the other two methods are implemented")
    }
    fn encode_var_ule_len(&self) -> usize {
        self.0
    }
    fn encode_var_ule_write(&self, dst: &mut [u8]) {
        assert_eq!(dst.len(), self.0);
        dst.fill(0);
    }
}

#[test]
fn limits_of_index32_are_checked_before_allocating() {
    // 4 GiB of data cannot be allocated in a test; the lengths are checked first.
    let max = Index32::MAX_VALUE;
    assert_eq!(
        MultiFieldsULE::<2, Index32>::compute_encoded_len_for([max - 1, 1]),
        8 + max
    );
    let message = panic_message(|| {
        let _ = MultiFieldsULE::<2, Index32>::compute_encoded_len_for([max, 1]);
    });
    assert_eq!(
        message,
        format!(
            "{} bytes of data do not fit in a run with Index32 (at most {max})",
            max + 1
        )
    );
    let fits = [Zeros(max - 1), Zeros(1)];
    let len = crate::ule::EncodeAsVarULE::<VarTesselSlice<[u8], Index32>>::encode_var_ule_len(&fits[..]);
    assert_eq!(len, 4 + 8 + max);
    let message = panic_message(|| {
        let too_big = [Zeros(max), Zeros(1)];
        crate::ule::EncodeAsVarULE::<VarTesselSlice<[u8], Index32>>::encode_var_ule_len(&too_big[..]);
    });
    assert!(message.starts_with(&format!("{} bytes of data", max + 1)), "{message}");
    // Lengths that overflow `usize` are refused the same way, not wrapped.
    let message = panic_message(|| {
        let _ = MultiFieldsULE::<2, Index32>::compute_encoded_len_for([usize::MAX, 2]);
    });
    assert!(message.contains("do not fit in a run with Index32"), "{message}");
}
