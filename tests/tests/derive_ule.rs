//! `#[derive(ULE)]` on packed and transparent structs: validation of byte slices and
//! reading the parsed values.
#![deny(warnings)]

use core::mem::{align_of, size_of};
use tessel::ule::{AsULE, CharULE, LeBytes, UleError, ULE};

/// A named case: what the call gave, and what it should give.
type Case = (&'static str, Result<(), UleError>, Result<(), UleError>);

#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Named {
    small: u8,
    flag: bool,
    wide: LeBytes<2>,
}

#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Tuple(bool, CharULE, u8);

#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(transparent)]
struct OneField {
    flag: bool,
}

#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(transparent)]
struct OneTuple(CharULE);

/// A derived struct as a field of another.
#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Nested {
    head: OneField,
    inner: Named,
}

#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Arrays {
    bytes: [u8; 4],
    flags: [OneField; 2],
}

#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct r#Keywords {
    r#type: u8,
    r#match: bool,
}

/// The layout words may come in any order and in separate attributes.
#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(packed)]
#[repr(C)]
struct SplitRepr {
    flag: bool,
    byte: u8,
}

/// Field attributes are left to the compiler; a field that `cfg` removes is not there.
#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Documented {
    /// A doc comment.
    #[doc = "and a doc attribute"]
    #[allow(clippy::all)]
    first: u8,
    #[cfg(any())]
    absent: LeBytes<8>,
    /** A block doc comment. */
    #[cfg_attr(all(), allow(unused))]
    second: bool,
}

/// A where clause without parameters is not a generic.
#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct WithWhere
where
    u8: Copy,
    for<'a> &'a u8: Copy,
{
    flag: bool,
}

macro_rules! ule_struct {
    ($name:ident { $($field:ident : $t:ty),* $(,)? }) => {
        #[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
        #[repr(C, packed)]
        struct $name {
            $($field: $t),*
        }
    };
}

ule_struct!(FromMacro {
    flag: bool,
    chars: [CharULE; 2]
});

/// A generic ULE type of the user's own, so that field types can end in `>>`.
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
#[repr(transparent)]
struct Wrapper<T>(T);

// SAFETY: `Wrapper<T>` is transparent over `T`, and validation is that of `T`.
unsafe impl<T: ULE> ULE for Wrapper<T> {
    fn validate_bytes(bytes: &[u8]) -> Result<(), UleError> {
        T::validate_bytes(bytes)
    }
}

type Alias = [bool; 3];

macro_rules! pick {
    ($t:ty) => {
        $t
    };
}

/// Field types in every syntax a user may write them in.
#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Exotic {
    qualified: <bool as AsULE>::ULE,
    const_block: LeBytes<{ 'x' as usize - 'v' as usize }>,
    string_in_len: [u8; {
        let text = "it's";
        text.len() - 2
    }],
    binary_len: [bool; 0b10],
    alias: self::Alias,
    from_macro: pick!(bool),
    shifts: Wrapper<Wrapper<LeBytes<{ 8 >> 2 }>>>,
    nested: [[Wrapper<bool>; 2]; 1],
    absolute: ::tessel::ule::LeBytes<1>,
}

/// Every byte of a mixed struct is validated by the field that holds it.
#[derive(ULE, Copy, Clone, PartialEq, Eq, Debug)]
#[repr(C, packed)]
struct Mixed {
    a: u8,
    b: bool,
    c: LeBytes<3>,
    d: bool,
    e: CharULE,
    f: [bool; 2],
    g: u8,
    h: bool,
    i: i8,
    j: bool,
    k: u8,
    l: bool,
}

/// What `validate_bytes` gives, with the type's name for the messages.
fn check<T: ULE>(bytes: &[u8]) -> Result<(), UleError> {
    T::validate_bytes(bytes)
}

#[test]
fn sizes_and_alignment() {
    let cases: &[(&str, usize, usize, usize)] = &[
        ("Named", size_of::<Named>(), align_of::<Named>(), 4),
        ("Tuple", size_of::<Tuple>(), align_of::<Tuple>(), 5),
        ("OneField", size_of::<OneField>(), align_of::<OneField>(), 1),
        ("OneTuple", size_of::<OneTuple>(), align_of::<OneTuple>(), 3),
        ("Nested", size_of::<Nested>(), align_of::<Nested>(), 5),
        ("Arrays", size_of::<Arrays>(), align_of::<Arrays>(), 6),
        ("Keywords", size_of::<Keywords>(), align_of::<Keywords>(), 2),
        ("SplitRepr", size_of::<SplitRepr>(), align_of::<SplitRepr>(), 2),
        ("Documented", size_of::<Documented>(), align_of::<Documented>(), 2),
        ("WithWhere", size_of::<WithWhere>(), align_of::<WithWhere>(), 1),
        ("FromMacro", size_of::<FromMacro>(), align_of::<FromMacro>(), 7),
        (
            "Exotic",
            size_of::<Exotic>(),
            align_of::<Exotic>(),
            1 + 2 + 2 + 2 + 3 + 1 + 2 + 2 + 1,
        ),
        ("Mixed", size_of::<Mixed>(), align_of::<Mixed>(), 17),
    ];
    for &(name, size, align, want) in cases {
        assert_eq!(size, want, "size of {name}");
        assert_eq!(align, 1, "alignment of {name}");
    }
}

#[test]
#[allow(clippy::too_many_lines)] // one table of cases
fn validate_bytes() {
    let e_acute = [0xE9, 0, 0];
    let surrogate = [0x00, 0xD8, 0x00];
    let cases: Vec<Case> = vec![
        // Valid input, one and several elements.
        (
            "named x2",
            check::<Named>(&[7, 1, 0x34, 0x12, 0, 0, 0xFF, 0xFF]),
            Ok(()),
        ),
        ("tuple", check::<Tuple>(&[0, e_acute[0], 0, 0, 9]), Ok(())),
        ("one field x3", check::<OneField>(&[0, 1, 1]), Ok(())),
        ("one tuple", check::<OneTuple>(&e_acute), Ok(())),
        ("nested", check::<Nested>(&[1, 5, 0, 1, 2]), Ok(())),
        ("arrays", check::<Arrays>(&[1, 2, 3, 4, 0, 1]), Ok(())),
        ("keywords", check::<Keywords>(&[255, 1]), Ok(())),
        ("split repr", check::<SplitRepr>(&[1, 200]), Ok(())),
        ("documented", check::<Documented>(&[3, 0]), Ok(())),
        ("where clause", check::<WithWhere>(&[1]), Ok(())),
        ("from macro", check::<FromMacro>(&[1, b'a', 0, 0, b'b', 0, 0]), Ok(())),
        // The empty slice holds zero elements.
        ("named empty", check::<Named>(&[]), Ok(())),
        ("nested empty", check::<Nested>(&[]), Ok(())),
        ("one field empty", check::<OneField>(&[]), Ok(())),
        // A length that is no multiple of the size fails before any field is looked at
        // (the trailing 2 would be an invalid bool).
        (
            "named 5",
            check::<Named>(&[0, 0, 0, 0, 2]),
            Err(UleError::length::<Named>(5)),
        ),
        ("named 3", check::<Named>(&[0, 0, 0]), Err(UleError::length::<Named>(3))),
        ("tuple 6", check::<Tuple>(&[0; 6]), Err(UleError::length::<Tuple>(6))),
        (
            "one tuple 4",
            check::<OneTuple>(&[0; 4]),
            Err(UleError::length::<OneTuple>(4)),
        ),
        ("nested 9", check::<Nested>(&[0; 9]), Err(UleError::length::<Nested>(9))),
        ("arrays 7", check::<Arrays>(&[0; 7]), Err(UleError::length::<Arrays>(7))),
        (
            "from macro 8",
            check::<FromMacro>(&[0; 8]),
            Err(UleError::length::<FromMacro>(8)),
        ),
        // An invalid field in the second element gives the field type's own error.
        (
            "named bool",
            check::<Named>(&[0, 0, 0, 0, 0, 2, 0, 0]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "tuple bool",
            check::<Tuple>(&[0, 0, 0, 0, 0, 3, 0, 0, 0, 0]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "tuple char",
            check::<Tuple>(&[0, 0, 0, 0, 0, 0, surrogate[0], surrogate[1], surrogate[2], 0]),
            Err(UleError::parse::<CharULE>()),
        ),
        ("one field", check::<OneField>(&[1, 2]), Err(UleError::parse::<bool>())),
        (
            "one tuple",
            check::<OneTuple>(&[0, 0, 0, 0, 0, 0x11]),
            Err(UleError::parse::<CharULE>()),
        ),
        (
            "nested head",
            check::<Nested>(&[0, 0, 0, 0, 0, 7, 0, 0, 0, 0]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "nested inner",
            check::<Nested>(&[0, 0, 0, 0, 0, 0, 0, 9, 0, 0]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "arrays",
            check::<Arrays>(&[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "keywords",
            check::<Keywords>(&[0, 0, 0, 2]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "split repr",
            check::<SplitRepr>(&[0, 0, 5, 0]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "documented",
            check::<Documented>(&[0, 0, 0, 2]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "where clause",
            check::<WithWhere>(&[0, 2]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "from macro bool",
            check::<FromMacro>(&[0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "from macro char",
            check::<FromMacro>(&[
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                surrogate[0],
                surrogate[1],
                surrogate[2],
            ]),
            Err(UleError::parse::<CharULE>()),
        ),
    ];
    for (name, got, want) in cases {
        assert_eq!(got, want, "{name}");
    }
}

#[test]
fn parse_slice_then_read_fields() {
    let named = Named::parse_slice(&[7, 1, 0x34, 0x12, 8, 0, 0xFF, 0x00]).unwrap();
    assert_eq!(named.len(), 2);
    let (small, flag, wide) = (named[0].small, named[0].flag, named[0].wide);
    assert_eq!((small, flag, wide.as_unsigned_int()), (7, true, 0x1234));
    let (small, flag, wide) = (named[1].small, named[1].flag, named[1].wide);
    assert_eq!((small, flag, wide.as_unsigned_int()), (8, false, 0xFF));

    let tuple = Tuple::parse_slice(&[1, 0xE9, 0, 0, 42]).unwrap();
    let (flag, c, byte) = (tuple[0].0, tuple[0].1, tuple[0].2);
    assert_eq!((flag, char::from_unaligned(c), byte), (true, 'é', 42));

    let one = OneField::parse_slice(&[1, 0]).unwrap();
    assert_eq!(one, [OneField { flag: true }, OneField { flag: false }]);
    let one_tuple = OneTuple::parse_slice(&[b'z', 0, 0]).unwrap();
    assert_eq!(one_tuple[0].0.to_char(), 'z');

    let nested = Nested::parse_slice(&[1, 5, 0, 0x01, 0x02]).unwrap();
    let (head, inner) = (nested[0].head, nested[0].inner);
    let wide = inner.wide;
    assert_eq!(
        (head.flag, inner.small, inner.flag, wide.as_unsigned_int()),
        (true, 5, false, 0x0201)
    );

    let arrays = Arrays::parse_slice(&[1, 2, 3, 4, 0, 1]).unwrap();
    let (bytes, flags) = (arrays[0].bytes, arrays[0].flags);
    assert_eq!(bytes, [1, 2, 3, 4]);
    assert_eq!(flags, [OneField { flag: false }, OneField { flag: true }]);

    let keywords = r#Keywords::parse_slice(&[9, 1]).unwrap();
    assert_eq!((keywords[0].r#type, keywords[0].r#match), (9, true));

    let split = SplitRepr::parse_slice(&[1, 200]).unwrap();
    assert_eq!((split[0].flag, split[0].byte), (true, 200));

    let documented = Documented::parse_slice(&[3, 1]).unwrap();
    assert_eq!((documented[0].first, documented[0].second), (3, true));

    let with_where = WithWhere::parse_slice(&[1]).unwrap();
    assert!(with_where[0].flag);

    let from_macro = FromMacro::parse_slice(&[1, b'a', 0, 0, b'b', 0, 0]).unwrap();
    let (flag, chars) = (from_macro[0].flag, from_macro[0].chars);
    assert_eq!((flag, chars.map(CharULE::to_char)), (true, ['a', 'b']));
}

#[test]
fn slices_view_their_input_in_place() {
    let bytes = [9u8, 7, 1, 0x34, 0x12, 8, 0, 0xFF, 0x00];
    // Start at an odd address offset: the structs need no alignment.
    let parsed = Named::parse_slice(&bytes[1..]).unwrap();
    assert_eq!(parsed.len(), 2);
    assert_eq!(parsed.as_ptr().cast::<u8>(), bytes[1..].as_ptr());
    assert_eq!(Named::slice_as_bytes(parsed), &bytes[1..]);
    // The same bytes one further on are no Named: the flag would be 0x34.
    assert_eq!(Named::parse_slice(&bytes[2..6]), Err(UleError::parse::<bool>()));
}

#[test]
fn exotic_field_types() {
    let good = [1, 7, 7, 9, 9, 0, 1, 1, 1, 0, 1, 5, 5, 1, 0, 255];
    assert_eq!(Exotic::validate_bytes(&good), Ok(()));
    // Each bool of the struct, set to 2, is found.
    for index in [0, 5, 6, 7, 8, 9, 10, 13, 14] {
        let mut bytes = good;
        bytes[index] = 2;
        assert_eq!(
            Exotic::validate_bytes(&bytes),
            Err(UleError::parse::<bool>()),
            "byte {index}"
        );
    }
    for index in [1, 2, 3, 4, 11, 12, 15] {
        let mut bytes = good;
        bytes[index] = 2;
        assert_eq!(Exotic::validate_bytes(&bytes), Ok(()), "byte {index}");
    }
    let exotic = Exotic::parse_slice(&good).unwrap()[0];
    let (shifts, nested) = (exotic.shifts, exotic.nested);
    assert_eq!(
        (exotic.qualified, exotic.alias, exotic.from_macro),
        (true, [true, true, false], true)
    );
    assert_eq!(
        (shifts.0 .0.as_unsigned_int(), nested),
        (0x0505, [[Wrapper(true), Wrapper(false)]])
    );
    let (const_block, string_in_len, binary_len, absolute) = (
        exotic.const_block,
        exotic.string_in_len,
        exotic.binary_len,
        exotic.absolute,
    );
    assert_eq!(
        (const_block.0, string_in_len, binary_len, absolute.0),
        ([7, 7], [9, 9], [false, true], [255])
    );
}

#[test]
#[allow(clippy::many_single_char_names)] // the fields of `Mixed` are `a` to `l`
fn every_byte_is_checked_at_its_offset() {
    // The bytes that reject the value 0xFF: the bools, and the top byte of the char.
    let strict = [1, 5, 9, 10, 12, 14, 16];
    let char_top = 8;
    for index in 0..size_of::<Mixed>() {
        for element in 0..3 {
            let mut bytes = vec![0u8; 3 * size_of::<Mixed>()];
            bytes[element * size_of::<Mixed>() + index] = 0xFF;
            let want = if strict.contains(&index) {
                Err(UleError::parse::<bool>())
            } else if index == char_top {
                Err(UleError::parse::<CharULE>())
            } else {
                Ok(())
            };
            assert_eq!(Mixed::validate_bytes(&bytes), want, "byte {index} of element {element}");
        }
    }
    let mixed = Mixed::parse_slice(&[1, 0, 2, 3, 4, 1, 0x41, 0, 0, 1, 0, 6, 1, 0xFF, 0, 9, 1]).unwrap()[0];
    let (a, b, c, d, e, f) = (mixed.a, mixed.b, mixed.c, mixed.d, mixed.e, mixed.f);
    let (g, h, i, j, k, l) = (mixed.g, mixed.h, mixed.i, mixed.j, mixed.k, mixed.l);
    assert_eq!(
        (a, b, c.0, d, e.to_char(), f),
        (1, false, [2, 3, 4], true, 'A', [true, false])
    );
    assert_eq!((g, h, i, j, k, l), (6, true, -1, false, 9, true));
}

#[test]
fn local_items() {
    #[derive(ULE, Copy, Clone)]
    #[repr(C, packed)]
    struct Local {
        flag: bool,
        byte: u8,
    }
    let local = Local::parse_slice(&[1, 2]).unwrap()[0];
    assert_eq!((local.flag, local.byte), (true, 2));
    assert_eq!(Local::validate_bytes(&[2, 2]), Err(UleError::parse::<bool>()));
}
