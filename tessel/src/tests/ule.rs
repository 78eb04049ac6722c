//! The `ULE` impls and the trait's provided methods.

use crate::ule::{AsULE, CharULE, LeBytes, UleError, ULE};
use core::cmp::Ordering;
use std::format;

#[test]
fn u8_and_i8_accept_everything() {
    let all: std::vec::Vec<u8> = (0..=255).collect();
    assert_eq!(u8::parse_slice(&all).unwrap(), &all[..]);
    let signed = i8::parse_slice(&all).unwrap();
    assert_eq!(signed[255], -1);
    assert_eq!(signed[128], i8::MIN);
    assert_eq!(u8::parse_slice(&[]), Ok(&[][..]));
}

#[test]
fn bool_validation() {
    assert_eq!(bool::parse_slice(&[0, 1, 1, 0]), Ok(&[false, true, true, false][..]));
    assert_eq!(bool::parse_slice(&[]), Ok(&[][..]));
    for bad in [2u8, 3, 0x80, 0xFE, 0xFF] {
        assert_eq!(bool::validate_bytes(&[bad]), Err(UleError::parse::<bool>()));
        assert_eq!(bool::validate_bytes(&[1, 0, bad]), Err(UleError::parse::<bool>()));
    }
    // Arrays of bool validate every element.
    assert!(<[bool; 2]>::validate_bytes(&[1, 0, 0, 1]).is_ok());
    assert!(<[bool; 2]>::validate_bytes(&[1, 0, 0, 2]).is_err());
}

#[test]
fn raw_bytes_length_errors() {
    assert_eq!(
        LeBytes::<4>::validate_bytes(&[0; 5]),
        Err(UleError::InvalidLength {
            ty: core::any::type_name::<LeBytes<4>>(),
            len: 5
        })
    );
    for len in [1, 3, 5, 7, 9] {
        assert_eq!(
            LeBytes::<2>::parse_slice(&std::vec![0; len]),
            Err(UleError::length::<LeBytes<2>>(len))
        );
    }
    for len in [0, 2, 4, 16] {
        assert_eq!(LeBytes::<2>::parse_slice(&std::vec![0; len]).unwrap().len(), len / 2);
    }
    assert!(LeBytes::<16>::validate_bytes(&[0; 15]).is_err());
    assert!(LeBytes::<16>::validate_bytes(&[0; 32]).is_ok());
}

#[test]
fn array_length_is_checked_per_array() {
    // 8 bytes are whole `u16`s but not whole `[u16; 3]`s.
    assert_eq!(
        <[LeBytes<2>; 3]>::validate_bytes(&[0; 8]),
        Err(UleError::length::<[LeBytes<2>; 3]>(8))
    );
    assert!(<[LeBytes<2>; 3]>::validate_bytes(&[0; 12]).is_ok());
    assert_eq!(<[u8; 0]>::validate_bytes(&[]), Ok(()));
    assert_eq!(<[u8; 0]>::validate_bytes(&[1]), Err(UleError::length::<[u8; 0]>(1)));
    assert_eq!(<[u8; 0]>::parse_slice(&[]).map(<[_]>::len), Ok(0));
}

#[test]
fn parse_slice_is_zero_copy() {
    let bytes = [1u8, 0, 2, 0, 3, 0];
    let parsed = LeBytes::<2>::parse_slice(&bytes).unwrap();
    assert_eq!(parsed.as_ptr().cast::<u8>(), bytes.as_ptr());
    assert_eq!(parsed.len(), 3);
    assert_eq!(parsed[2].as_unsigned_int(), 3);
    assert_eq!(LeBytes::<2>::slice_as_bytes(parsed), &bytes);
    assert_eq!(LeBytes::<2>::slice_as_bytes(parsed).as_ptr(), bytes.as_ptr());
}

#[test]
fn parse_slice_from_unaligned_offset() {
    // Start at an odd address: ULE types have alignment 1.
    let storage = [0xAAu8, 0x78, 0x56, 0x34, 0x12, 0x21, 0x43, 0x65, 0x87];
    let parsed = LeBytes::<4>::parse_slice(&storage[1..]).unwrap();
    assert_eq!(u32::from_unaligned(parsed[0]), 0x1234_5678);
    assert_eq!(u32::from_unaligned(parsed[1]), 0x8765_4321);
}

#[test]
fn slice_from_bytes_unchecked_matches_parse() {
    let bytes = [0x61, 0, 0, 0xE9, 0, 0];
    // SAFETY: the bytes are two valid `CharULE`s.
    let unchecked = unsafe { CharULE::slice_from_bytes_unchecked(&bytes) };
    assert_eq!(unchecked, CharULE::parse_slice(&bytes).unwrap());
    assert_eq!(unchecked[1].to_char(), 'é');
}

#[test]
fn raw_bytes_getters() {
    let ule = LeBytes::<2>::from_unsigned_int(0xFFFE);
    assert_eq!(ule.as_unsigned_int(), 0xFFFE);
    assert_eq!(ule.as_signed_int(), -2);
    assert_eq!(LeBytes::<2>::from_signed_int(-2), ule);
    assert_eq!(LeBytes::<4>::from(7_u32).as_unsigned_int(), 7);
    assert_eq!(LeBytes::<8>::from(-7_i64).as_signed_int(), -7);
    assert_eq!(LeBytes::<16>::from(u128::MAX).as_signed_int(), -1);
    assert_eq!(LeBytes::<4>::default().as_bytes(), &[0; 4]);
    let truncated = LeBytes::<4>::from_bytes_truncating(&[1, 0, 0, 0, 2, 0, 0]);
    assert_eq!(truncated.len(), 1);
    assert_eq!(truncated[0].as_unsigned_int(), 1);
    assert!(LeBytes::<4>::from_bytes_truncating(&[1, 2]).is_empty());
}

#[test]
fn char_ule_order_and_debug() {
    let chars = [
        '\0',
        'a',
        'z',
        '\u{FF}',
        '\u{100}',
        '\u{E000}',
        '\u{10000}',
        '\u{10FFFF}',
    ];
    for a in chars {
        for b in chars {
            let (ua, ub) = (a.to_unaligned(), b.to_unaligned());
            assert_eq!(ua.cmp(&ub), a.cmp(&b), "{a:?} {b:?}");
            assert_eq!(ua.partial_cmp(&ub), Some(a.cmp(&b)));
            assert_eq!(ua == ub, a == b);
        }
    }
    // Little-endian bytes do not sort like the values; the ordering is the value's.
    assert_eq!('\u{FF}'.to_unaligned().cmp(&'\u{100}'.to_unaligned()), Ordering::Less);
    assert_eq!(format!("{:?}", 'x'.to_unaligned()), "CharULE('x')");
    assert_eq!(char::from(CharULE::from('q')), 'q');
}

#[test]
fn ule_types_hash_like_their_bytes() {
    use super::hash_of;
    assert_eq!(hash_of(&1u32.to_unaligned()), hash_of(&1u32.to_unaligned()));
    assert_eq!(hash_of(&'a'.to_unaligned()), hash_of(&CharULE::from_aligned('a')));
}
