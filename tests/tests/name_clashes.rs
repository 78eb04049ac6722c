//! Field types that name the user's own constants, whose names the generated validators
//! also use for their offsets. The fields must be validated at their real offsets and
//! sizes, whatever their types refer to.
#![deny(warnings)]

use tessel::make_ule;
use tessel::ule::{AsULE, UleError, VarULE, ULE};

const ZERO: usize = 2;
const OFFSET_0: usize = 3;
const SIZE: usize = 2;

#[derive(ULE, Copy, Clone)]
#[repr(C, packed)]
struct Flags {
    flags: [bool; ZERO],
}

#[derive(ULE, Copy, Clone)]
#[repr(C, packed)]
struct AfterByte {
    byte: u8,
    flags: [bool; OFFSET_0],
}

#[derive(ULE, Copy, Clone)]
#[repr(C, packed)]
struct Sized {
    byte: u8,
    flags: [bool; SIZE],
}

#[derive(VarULE)]
#[repr(C, packed)]
struct Text {
    prefix: [u8; ZERO],
    text: str,
}

#[make_ule(PairULE)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Pair {
    flags: [bool; ZERO],
    wide: u16,
}

#[test]
fn derive_ule() {
    assert_eq!(Flags::validate_bytes(&[1, 0]), Ok(()));
    assert_eq!(Flags::validate_bytes(&[1, 2]), Err(UleError::parse::<bool>()));
    assert_eq!(Flags::validate_bytes(&[2, 2]), Err(UleError::parse::<bool>()));
    let flags = Flags::parse_slice(&[0, 1]).unwrap()[0].flags;
    assert_eq!(flags, [false, true]);

    assert_eq!(AfterByte::validate_bytes(&[9, 1, 1, 1]), Ok(()));
    assert_eq!(AfterByte::validate_bytes(&[9, 1, 1, 2]), Err(UleError::parse::<bool>()));
    let after = AfterByte::parse_slice(&[9, 1, 0, 1]).unwrap()[0];
    assert_eq!((after.byte, after.flags), (9, [true, false, true]));

    assert_eq!(Sized::validate_bytes(&[9, 1, 0]), Ok(()));
    assert_eq!(Sized::validate_bytes(&[9, 1, 2]), Err(UleError::parse::<bool>()));
    let sized = Sized::parse_slice(&[9, 0, 1]).unwrap()[0];
    assert_eq!((sized.byte, sized.flags), (9, [false, true]));
}

#[test]
fn derive_varule() {
    // "aé" is valid UTF-8 as a whole; the text after the two-byte prefix is not.
    assert_eq!(Text::validate_bytes(&[b'a', 0xC3, 0xA9]), Err(UleError::parse::<str>()));
    let text = Text::parse_bytes(b"..ok").unwrap();
    assert_eq!((text.prefix, &text.text), (*b"..", "ok"));
}

#[test]
fn make_ule() {
    let pair = Pair {
        flags: [true, false],
        wide: 0x0102,
    };
    assert_eq!(PairULE::slice_as_bytes(&[pair.to_unaligned()]), [1, 0, 2, 1]);
    assert_eq!(Pair::from_unaligned(pair.to_unaligned()), pair);
    assert_eq!(PairULE::validate_bytes(&[1, 2, 0, 0]), Err(UleError::parse::<bool>()));
}

/// The encoder's offsets and the twin's validator share blocks with these types too.
#[tessel::make_varule(LabelledULE)]
#[derive(PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Labelled<'a> {
    flags: [bool; ZERO],
    wide: [u8; OFFSET_0],
    name: &'a str,
    rest: &'a [u8],
}

#[test]
fn make_varule() {
    let value = Labelled {
        flags: [false, true],
        wide: [7, 8, 9],
        name: "n",
        rest: &[1],
    };
    let twin: Box<LabelledULE> = tessel::ule::encode_varule_to_box(&value);
    assert_eq!(&twin.as_bytes()[..5], [0, 1, 7, 8, 9]);
    assert_eq!(Labelled::from(&*twin), value);
    let mut bad = twin.as_bytes().to_vec();
    bad[1] = 2;
    assert!(LabelledULE::parse_bytes(&bad).is_err());
}
