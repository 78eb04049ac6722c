//! `#[derive(VarULE)]` on packed and transparent structs whose last field is unsized.
#![deny(warnings)]

use core::mem::size_of_val;
use tessel::ule::{AsULE, CharULE, LeBytes, UleError, VarULE};
use tessel::TesselSlice;

/// A named case: what the call gave, and what it should give.
type Case = (&'static str, Result<(), UleError>, Result<(), UleError>);

/// Several sized fields, then a string.
#[derive(VarULE)]
#[repr(C, packed)]
struct Record {
    id: LeBytes<4>,
    active: bool,
    level: u8,
    name: str,
}

/// A sized field, then bytes.
#[derive(VarULE)]
#[repr(C, packed)]
struct Blob {
    kind: bool,
    data: [u8],
}

/// The unsized field alone.
#[derive(VarULE)]
#[repr(transparent)]
struct Text {
    text: str,
}

/// A tuple struct whose tail has its own element size.
#[derive(VarULE)]
#[repr(C, packed)]
struct Chars(bool, [CharULE]);

#[derive(VarULE)]
#[repr(C, packed)]
struct r#Keywords {
    r#type: u8,
    r#ref: str,
}

/// A second struct in the same module, so that the generated constants must not clash.
#[derive(VarULE)]
#[repr(transparent)]
struct Bytes([u8]);

/// A tail that is a `TesselSlice`.
#[derive(VarULE)]
#[repr(C, packed)]
struct Numbers {
    scale: u8,
    values: TesselSlice<u16>,
}

/// A tail that is itself a derived `VarULE` struct.
#[derive(VarULE)]
#[repr(C, packed)]
struct Outer {
    tag: bool,
    record: Record,
}

fn record_bytes(id: u32, active: u8, level: u8, name: &[u8]) -> Vec<u8> {
    let mut bytes = id.to_le_bytes().to_vec();
    bytes.push(active);
    bytes.push(level);
    bytes.extend_from_slice(name);
    bytes
}

/// Parses `bytes` as `V` and checks that the result covers exactly `bytes`, in place, and
/// that `to_boxed` copies it.
fn parse_in_place<V: VarULE + ?Sized>(bytes: &[u8]) -> &V {
    let parsed = V::parse_bytes(bytes).unwrap();
    assert_eq!(size_of_val(parsed), bytes.len());
    assert_eq!(std::ptr::from_ref::<V>(parsed).cast::<u8>(), bytes.as_ptr());
    assert_eq!(parsed.as_bytes(), bytes);
    let boxed = parsed.to_boxed();
    assert_eq!(boxed.as_bytes(), bytes);
    if !bytes.is_empty() {
        assert_ne!(boxed.as_bytes().as_ptr(), bytes.as_ptr());
    }
    parsed
}

#[test]
fn parse_and_read_every_field() {
    let bytes = record_bytes(0x0102_0304, 1, 200, "tessel ✓".as_bytes());
    let record: &Record = parse_in_place(&bytes);
    let (id, active, level) = (record.id, record.active, record.level);
    assert_eq!((u32::from_unaligned(id), active, level), (0x0102_0304, true, 200));
    assert_eq!(&record.name, "tessel ✓");

    // The sized fields alone: an empty name.
    let bytes = record_bytes(7, 0, 1, b"");
    let record: &Record = parse_in_place(&bytes);
    assert_eq!(
        (record.id.as_unsigned_int(), record.active, record.level),
        (7, false, 1)
    );
    assert_eq!(&record.name, "");

    let blob: &Blob = parse_in_place(&[1, 9, 8, 7]);
    assert!(blob.kind);
    assert_eq!(&blob.data, &[9, 8, 7]);
    let blob: &Blob = parse_in_place(&[0]);
    assert_eq!((blob.kind, &blob.data), (false, &[][..]));

    let text: &Text = parse_in_place(b"plain");
    assert_eq!(&text.text, "plain");
    let text: &Text = parse_in_place(b"");
    assert_eq!(&text.text, "");

    let chars: &Chars = parse_in_place(&[1, b'a', 0, 0, 0xE9, 0, 0]);
    let flag = chars.0;
    let read: String = chars.1.iter().map(|c| c.to_char()).collect();
    assert_eq!((flag, read.as_str()), (true, "aé"));

    let keywords: &r#Keywords = parse_in_place(b"\x05match");
    assert_eq!((keywords.r#type, &keywords.r#ref), (5, "match"));

    let raw: &Bytes = parse_in_place(&[3, 2, 1]);
    assert_eq!(&raw.0, &[3, 2, 1]);

    let numbers: &Numbers = parse_in_place(&[10, 1, 0, 0, 1, 0xFF, 0xFF]);
    assert_eq!((numbers.scale, numbers.values.to_vec()), (10, vec![1, 256, u16::MAX]));

    let mut bytes = vec![1];
    bytes.extend(record_bytes(9, 0, 3, "inner".as_bytes()));
    let outer: &Outer = parse_in_place(&bytes);
    let (tag, record) = (outer.tag, &outer.record);
    assert_eq!(
        (tag, record.id.as_unsigned_int(), record.active, record.level),
        (true, 9, false, 3)
    );
    assert_eq!(&record.name, "inner");
    assert_eq!(record.as_bytes(), &bytes[1..]);
}

#[test]
fn parse_at_odd_offset() {
    let mut bytes = vec![0xAA];
    bytes.extend(record_bytes(5, 1, 2, b"odd"));
    let record: &Record = parse_in_place(&bytes[1..]);
    assert_eq!(&record.name, "odd");
}

#[test]
fn invalid_input() {
    let good = record_bytes(1, 1, 1, b"ok");
    let cases: Vec<Case> = vec![
        // Shorter than the sized fields: the struct's own parse error.
        (
            "record empty",
            Record::validate_bytes(&[]),
            Err(UleError::parse::<Record>()),
        ),
        (
            "record 5 bytes",
            Record::validate_bytes(&good[..5]),
            Err(UleError::parse::<Record>()),
        ),
        ("blob empty", Blob::validate_bytes(&[]), Err(UleError::parse::<Blob>())),
        (
            "chars empty",
            Chars::validate_bytes(&[]),
            Err(UleError::parse::<Chars>()),
        ),
        (
            "keywords empty",
            r#Keywords::validate_bytes(&[]),
            Err(UleError::parse::<Keywords>()),
        ),
        // An invalid sized field: that field type's error.
        (
            "record bool",
            Record::validate_bytes(&record_bytes(1, 2, 1, b"ok")),
            Err(UleError::parse::<bool>()),
        ),
        (
            "blob bool",
            Blob::validate_bytes(&[2, 0]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "chars bool",
            Chars::validate_bytes(&[7]),
            Err(UleError::parse::<bool>()),
        ),
        // An invalid tail: the tail type's error.
        (
            "record name",
            Record::validate_bytes(&record_bytes(1, 1, 1, b"o\xFF")),
            Err(UleError::parse::<str>()),
        ),
        ("text", Text::validate_bytes(b"\xC3"), Err(UleError::parse::<str>())),
        (
            "keywords",
            r#Keywords::validate_bytes(b"\x00\xFF"),
            Err(UleError::parse::<str>()),
        ),
        (
            "chars length",
            Chars::validate_bytes(&[1, b'a', 0]),
            Err(UleError::length::<CharULE>(2)),
        ),
        (
            "chars surrogate",
            Chars::validate_bytes(&[0, 0, 0xD8, 0]),
            Err(UleError::parse::<CharULE>()),
        ),
        (
            "numbers length",
            Numbers::validate_bytes(&[1, 2, 3, 4]),
            Err(UleError::length::<LeBytes<2>>(3)),
        ),
        (
            "outer short",
            Outer::validate_bytes(&[1, 0, 0]),
            Err(UleError::parse::<Record>()),
        ),
        (
            "outer tag",
            Outer::validate_bytes(&[2, 0, 0, 0, 0, 1, 1]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "outer record bool",
            Outer::validate_bytes(&[1, 0, 0, 0, 0, 5, 1]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "outer record name",
            Outer::validate_bytes(&[1, 0, 0, 0, 0, 1, 1, 0xC3]),
            Err(UleError::parse::<str>()),
        ),
        // The sized field is checked before the tail.
        (
            "record both",
            Record::validate_bytes(&record_bytes(1, 3, 1, b"\xFF")),
            Err(UleError::parse::<bool>()),
        ),
    ];
    for (name, got, want) in cases {
        assert_eq!(got, want, "{name}");
    }
    assert!(Record::validate_bytes(&good).is_ok());
}
