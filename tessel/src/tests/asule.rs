//! Round trips of every `AsULE` impl.

use crate::ule::{AsULE, CharULE, LeBytes, UleError, ULE};
use crate::Tessel;
use core::fmt::Debug;
use core::mem::{align_of, size_of};
use std::vec::Vec;

/// Checks value -> ULE -> value, ULE -> bytes -> ULE, and the whole slice through a
/// `Tessel`, for every value.
fn round_trip<T>(values: &[T])
where
    T: AsULE + Copy + PartialEq + Debug,
    T::ULE: PartialEq + Debug,
{
    assert_eq!(align_of::<T::ULE>(), 1);
    for &value in values {
        let ule = value.to_unaligned();
        assert_eq!(T::from_unaligned(ule), value);
        let bytes = T::ULE::slice_as_bytes(core::slice::from_ref(&ule));
        assert_eq!(bytes.len(), size_of::<T::ULE>());
        let parsed = T::ULE::parse_slice(bytes).unwrap();
        assert_eq!(parsed, &[ule]);
        assert_eq!(T::from_unaligned(parsed[0]), value);
    }
    let tessel = Tessel::from_slice(values);
    assert_eq!(tessel.len(), values.len());
    assert_eq!(tessel.as_bytes().len(), values.len() * size_of::<T::ULE>());
    let parsed = Tessel::<T>::parse_bytes(tessel.as_bytes()).unwrap();
    assert_eq!(parsed.to_vec(), values);
}

/// The little-endian bytes of `value`'s ULE form.
fn ule_bytes<T: AsULE>(value: T) -> Vec<u8> {
    T::ULE::slice_as_bytes(&[value.to_unaligned()]).to_vec()
}

macro_rules! int_round_trips {
    ($($name:ident: $ty:ty;)*) => {$(
        #[test]
        #[allow(clippy::cast_possible_truncation, clippy::cast_possible_wrap)] // distinct bytes, cut to width
        fn $name() {
            round_trip::<$ty>(&[
                <$ty>::MIN,
                <$ty>::MIN + 1,
                0,
                1,
                0x5A,
                <$ty>::MAX - 1,
                <$ty>::MAX,
            ]);
            // Little-endian: the bytes are those of `to_le_bytes`.
            for value in [<$ty>::MIN, 1, <$ty>::MAX, (0x0102_0304_0506_0708_u64 as $ty)] {
                assert_eq!(ule_bytes(value), value.to_le_bytes());
            }
        }
    )*};
}

int_round_trips! {
    round_trip_u8: u8;
    round_trip_u16: u16;
    round_trip_u32: u32;
    round_trip_u64: u64;
    round_trip_u128: u128;
    round_trip_i8: i8;
    round_trip_i16: i16;
    round_trip_i32: i32;
    round_trip_i64: i64;
    round_trip_i128: i128;
}

#[test]
fn integer_ule_sizes() {
    assert_eq!(size_of::<<u8 as AsULE>::ULE>(), 1);
    assert_eq!(size_of::<<i16 as AsULE>::ULE>(), 2);
    assert_eq!(size_of::<<u32 as AsULE>::ULE>(), 4);
    assert_eq!(size_of::<<i64 as AsULE>::ULE>(), 8);
    assert_eq!(size_of::<<u128 as AsULE>::ULE>(), 16);
    assert_eq!(size_of::<<f32 as AsULE>::ULE>(), 4);
    assert_eq!(size_of::<<f64 as AsULE>::ULE>(), 8);
    assert_eq!(size_of::<<char as AsULE>::ULE>(), 3);
    assert_eq!(size_of::<<bool as AsULE>::ULE>(), 1);
    assert_eq!(size_of::<<[u16; 3] as AsULE>::ULE>(), 6);
}

#[test]
fn signed_extremes_bytes() {
    assert_eq!(ule_bytes(i16::MIN), [0x00, 0x80]);
    assert_eq!(ule_bytes(-1_i32), [0xFF; 4]);
    assert_eq!(ule_bytes(0x0102_u16), [0x02, 0x01]);
    let mut min128 = [0u8; 16];
    min128[15] = 0x80;
    assert_eq!(ule_bytes(i128::MIN), min128);
    assert_eq!(ule_bytes(u128::MAX), [0xFF; 16]);
}

#[test]
fn round_trip_f32_bits() {
    let bits: [u32; 12] = [
        0x0000_0000, // +0
        0x8000_0000, // -0
        0x0000_0001, // smallest subnormal
        0x0080_0000, // smallest normal
        0x3F80_0000, // 1.0
        0x7F7F_FFFF, // MAX
        0xFF7F_FFFF, // MIN
        0x7F80_0000, // +inf
        0xFF80_0000, // -inf
        0x7FC0_0000, // quiet NaN
        0x7FC0_1234, // quiet NaN with payload
        0xFFFF_FFFF, // negative NaN, all payload bits
    ];
    for b in bits {
        let value = f32::from_bits(b);
        let ule = value.to_unaligned();
        assert_eq!(ule.0, b.to_le_bytes());
        assert_eq!(f32::from_unaligned(ule).to_bits(), b);
    }
    let values: Vec<f32> = bits.iter().map(|&b| f32::from_bits(b)).collect();
    let tessel = Tessel::from_slice(&values);
    let back: Vec<u32> = tessel.iter().map(f32::to_bits).collect();
    assert_eq!(back, bits);
}

#[test]
fn round_trip_f64_bits() {
    let bits: [u64; 10] = [
        0,
        0x8000_0000_0000_0000,
        1,
        0x3FF0_0000_0000_0000,
        0x7FEF_FFFF_FFFF_FFFF,
        0x7FF0_0000_0000_0000,
        0xFFF0_0000_0000_0000,
        0x7FF8_0000_0000_0000,
        0x7FF8_0000_DEAD_BEEF,
        0xFFFF_FFFF_FFFF_FFFF,
    ];
    for b in bits {
        let ule = f64::from_bits(b).to_unaligned();
        assert_eq!(ule.0, b.to_le_bytes());
        assert_eq!(f64::from_unaligned(ule).to_bits(), b);
    }
    round_trip(&[f64::MIN, f64::MIN_POSITIVE, -0.5, 0.0, 1.5, f64::MAX, f64::INFINITY]);
}

#[test]
fn round_trip_bool() {
    round_trip(&[false, true]);
    assert_eq!(ule_bytes(false), [0]);
    assert_eq!(ule_bytes(true), [1]);
}

#[test]
fn round_trip_char() {
    let chars = [
        '\0',
        'a',
        '\u{7F}',
        '\u{80}',
        'é',
        '\u{7FF}',
        '\u{800}',
        '\u{D7FF}',
        '\u{E000}',
        '\u{FFFD}',
        '\u{FFFF}',
        '\u{10000}',
        '😀',
        '\u{10FFFF}',
        char::MAX,
    ];
    round_trip(&chars);
    assert_eq!(ule_bytes('\u{10FFFF}'), [0xFF, 0xFF, 0x10]);
    assert_eq!(ule_bytes('\u{D7FF}'), [0xFF, 0xD7, 0x00]);
    assert_eq!(ule_bytes('\u{E000}'), [0x00, 0xE0, 0x00]);
}

/// The three bytes of a code point, whether or not it is a scalar value.
fn code_point_bytes(code: u32) -> [u8; 3] {
    let [b0, b1, b2, _] = code.to_le_bytes();
    [b0, b1, b2]
}

#[test]
fn char_ule_validation_boundaries() {
    for valid in [0, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10_FFFF] {
        let bytes = code_point_bytes(valid);
        let parsed = CharULE::parse_slice(&bytes).unwrap();
        assert_eq!(u32::from(parsed[0].to_char()), valid);
    }
    for invalid in [0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x11_0000, 0x1F_FFFF, 0xFF_FFFF] {
        let bytes = code_point_bytes(invalid);
        assert_eq!(
            CharULE::parse_slice(&bytes),
            Err(UleError::parse::<CharULE>()),
            "{invalid:#X}"
        );
        // An invalid value after a valid one is found too.
        let mut two = code_point_bytes('a' as u32).to_vec();
        two.extend_from_slice(&bytes);
        assert!(CharULE::validate_bytes(&two).is_err());
    }
}

#[test]
fn char_ule_length() {
    assert_eq!(CharULE::parse_slice(&[]), Ok(&[][..]));
    for len in [1, 2, 4, 5, 7] {
        let bytes = std::vec![0u8; len];
        assert_eq!(CharULE::validate_bytes(&bytes), Err(UleError::length::<CharULE>(len)));
    }
    assert_eq!(CharULE::parse_slice(&[0; 6]).map(<[_]>::len), Ok(2));
}

#[test]
fn round_trip_arrays() {
    round_trip(&[[0u16, 1, u16::MAX], [7, 8, 9]]);
    round_trip(&[['a', '\u{10FFFF}'], ['\u{E000}', '\0']]);
    round_trip(&[[true, false], [false, true]]);
    round_trip(&[[[1u32, 2], [3, 4]]]);
    round_trip(&[[-1i64; 1]]);
    assert_eq!(ule_bytes([0x0102_u16, 0x0304]), [2, 1, 4, 3]);
}

#[test]
fn round_trip_zero_length_array() {
    let ule = [0u32; 0].to_unaligned();
    assert_eq!(<[u32; 0]>::from_unaligned(ule), [0u32; 0]);
    assert_eq!(<[LeBytes<4>; 0]>::slice_as_bytes(&[ule, ule]), &[] as &[u8]);
}
