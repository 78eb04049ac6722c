//! `VarULE` for `str`, `[T]` and `TesselSlice`, and the trait's provided methods,
//! including the generic `to_boxed`.

use crate::ule::{box_from_bytes_unchecked, AsULE, CharULE, LeBytes, UleError, VarULE};
use crate::TesselSlice;
use alloc::boxed::Box;
use core::mem::size_of_val;

#[test]
fn str_accepts_utf8() {
    for s in ["", "a", "héllo", "\u{10FFFF}", "日本語", "\0"] {
        let parsed = <str as VarULE>::parse_bytes(s.as_bytes()).unwrap();
        assert_eq!(parsed, s);
        assert_eq!(parsed.as_ptr(), s.as_ptr());
        assert_eq!(VarULE::as_bytes(parsed), s.as_bytes());
        assert_eq!(&*VarULE::to_boxed(parsed), s);
    }
}

#[test]
fn str_rejects_invalid_utf8() {
    let invalid: [&[u8]; 8] = [
        b"\xFF",
        b"\x80",             // lone continuation byte
        b"\xC3",             // truncated two-byte sequence
        b"ab\xE2\x82",       // truncated three-byte sequence
        b"\xC0\x80",         // overlong NUL
        b"\xED\xA0\x80",     // surrogate U+D800
        b"\xF4\x90\x80\x80", // U+110000
        b"valid then \xFE",
    ];
    for bytes in invalid {
        assert_eq!(<str as VarULE>::validate_bytes(bytes), Err(UleError::parse::<str>()));
        assert!(<str as VarULE>::parse_bytes(bytes).is_err());
    }
}

#[test]
fn slices_of_ule() {
    let bytes = [1u8, 0, 0, 0, 2, 0, 0, 0];
    let parsed = <[LeBytes<4>] as VarULE>::parse_bytes(&bytes).unwrap();
    assert_eq!(parsed.len(), 2);
    assert_eq!(u32::from_unaligned(parsed[1]), 2);
    assert_eq!(VarULE::as_bytes(parsed), &bytes);
    assert_eq!(size_of_val(parsed), bytes.len());
    assert_eq!(
        <[LeBytes<4>] as VarULE>::parse_bytes(&bytes[..7]),
        Err(UleError::length::<LeBytes<4>>(7))
    );
    assert!(<[bool] as VarULE>::parse_bytes(&[0, 1, 2]).is_err());
    assert!(<[CharULE] as VarULE>::parse_bytes(&[0, 0xD8, 0]).is_err());
    assert_eq!(<[u8] as VarULE>::parse_bytes(b"xyz"), Ok(&b"xyz"[..]));
    let boxed: Box<[LeBytes<4>]> = VarULE::to_boxed(parsed);
    assert_eq!(&*boxed, parsed);
}

#[test]
fn tessel_slice_is_varule() {
    let bytes = [0x34, 0x12, 0xFF, 0xFF];
    let parsed = <TesselSlice<u16> as VarULE>::parse_bytes(&bytes).unwrap();
    assert_eq!(parsed.to_vec(), [0x1234, 0xFFFF]);
    assert_eq!(VarULE::as_bytes(parsed).as_ptr(), bytes.as_ptr());
    assert_eq!(size_of_val(parsed), 4);
    let boxed = VarULE::to_boxed(parsed);
    assert_eq!(&*boxed, parsed);
    assert!(<TesselSlice<char> as VarULE>::parse_bytes(&[0, 0, 0x11]).is_err());
}

/// A `VarULE` type that keeps the provided `to_boxed`, like the twins that the derive
/// generates.
#[repr(transparent)]
struct Name(str);

// SAFETY: `Name` is `repr(transparent)` over `str` and validates like it; the cast keeps
// the address and the length.
unsafe impl VarULE for Name {
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        <str as VarULE>::validate_bytes(bytes).map_err(|_| UleError::parse::<Self>())
    }
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        // SAFETY: the caller promises valid UTF-8; `Name` has the layout of `str`.
        unsafe { &*(core::ptr::from_ref::<str>(core::str::from_utf8_unchecked(bytes)) as *const Name) }
    }
}

/// A `VarULE` type with a fixed-width head and a slice tail, laid out like the output of
/// `derive(VarULE)` on a packed struct.
#[repr(C, packed)]
struct Headed {
    head: LeBytes<2>,
    tail: [CharULE],
}

// SAFETY: packed, so alignment 1 and no padding; the head accepts any two bytes and the
// tail is validated as `[CharULE]`; the pointer keeps the address, and its metadata (the
// number of tail elements) makes the value exactly `bytes.len()` bytes long.
unsafe impl VarULE for Headed {
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        let tail = bytes.get(2..).ok_or(UleError::parse::<Self>())?;
        <[CharULE] as VarULE>::validate_bytes(tail)
    }
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        let count = (bytes.len() - 2) / 3;
        let fat: *const [u8] = core::ptr::slice_from_raw_parts(bytes.as_ptr(), count);
        // SAFETY: see the impl's comment.
        unsafe { &*(fat as *const Self) }
    }
}

impl Headed {
    fn head(&self) -> u16 {
        u16::from_unaligned(self.head)
    }
    fn tail(&self) -> &[CharULE] {
        // A reference to a field of a packed struct is allowed when the field has
        // alignment 1.
        &self.tail
    }
}

#[test]
fn generic_to_boxed_of_a_transparent_type() {
    for s in ["", "x", "a longer name with ü"] {
        let name = Name::parse_bytes(s.as_bytes()).unwrap();
        let boxed: Box<Name> = name.to_boxed();
        assert_eq!(boxed.as_bytes(), s.as_bytes());
        assert_eq!(&boxed.0, s);
        if !s.is_empty() {
            assert_ne!(boxed.as_bytes().as_ptr(), s.as_ptr());
        }
        // Boxes can be cloned and dropped.
        let again = boxed.to_boxed();
        drop(boxed);
        assert_eq!(&again.0, s);
    }
    assert_eq!(Name::parse_bytes(b"\xFF").err(), Some(UleError::parse::<Name>()));
}

#[test]
fn generic_to_boxed_of_a_struct_with_a_tail() {
    let bytes = [0x02, 0x01, b'h', 0, 0, 0xE9, 0, 0];
    let headed = Headed::parse_bytes(&bytes).unwrap();
    assert_eq!(headed.head(), 0x0102);
    assert_eq!(headed.tail().len(), 2);
    assert_eq!(size_of_val(headed), 8);
    assert_eq!(headed.as_bytes(), &bytes);
    let boxed = headed.to_boxed();
    assert_eq!(boxed.as_bytes(), &bytes);
    assert_eq!(boxed.tail()[1].to_char(), 'é');
    let head_only = Headed::parse_bytes(&bytes[..2]).unwrap();
    assert_eq!(head_only.to_boxed().tail().len(), 0);
    assert!(Headed::parse_bytes(&bytes[..1]).is_err());
    assert!(Headed::parse_bytes(&bytes[..7]).is_err());
}

#[test]
fn box_from_bytes_for_each_kind() {
    // SAFETY: valid UTF-8.
    let s: Box<str> = unsafe { box_from_bytes_unchecked(Box::from(&b"abc"[..])) };
    assert_eq!(&*s, "abc");
    // SAFETY: one whole `LeBytes<2>`.
    let t: Box<TesselSlice<u16>> = unsafe { box_from_bytes_unchecked(Box::from(&[1u8, 0][..])) };
    assert_eq!(t.get(0), Some(1));
    // SAFETY: the empty slice is valid.
    let e: Box<[LeBytes<2>]> = unsafe { box_from_bytes_unchecked(Box::from(&[][..])) };
    assert!(e.is_empty());
}
