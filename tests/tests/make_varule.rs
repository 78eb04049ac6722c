//! `#[make_varule]` on structs with every kind of unsized field, alone and together, named
//! and tuple: encoding, validation, getters, the conversion back and its borrowing.
#![deny(warnings)]

use std::borrow::Cow;
use tessel::ule::{encode_varule_to_box, CharULE, EncodeAsVarULE, VarULE};
use tessel::{make_varule, Tessel, TesselSlice, VarTessel, VarTesselCow, VarTesselSlice};

/// A record that other records hold through `#[tessel::varule(..)]`.
#[make_varule(InnerULE)]
#[derive(Debug, Clone, PartialEq, Eq, PartialOrd, Ord)]
pub struct Inner<'a> {
    pub code: char,
    pub label: Cow<'a, str>,
}

/// Every borrowing kind among sized fields, which stand between them.
#[make_varule(AllULE)]
#[derive(Debug, Clone, PartialEq, Eq, PartialOrd, Ord)]
pub struct All<'a> {
    pub id: u32,
    pub cow_str: Cow<'a, str>,
    pub cow_slice: Cow<'a, [u8]>,
    pub flag: bool,
    pub vc_str: VarTesselCow<'a, str>,
    pub vc_slice: VarTesselCow<'a, [u8]>,
    pub tessel: Tessel<'a, u16>,
    pub var_tessel: VarTessel<'a, str>,
    pub text: &'a str,
    pub chars: &'a [CharULE],
    #[tessel::varule(InnerULE)]
    pub inner: Inner<'a>,
    pub level: i8,
}

/// Every owning kind: no conversion back, so no ordering either.
#[make_varule(OwnedULE)]
#[tessel::skip_derive(Ord)]
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Owned {
    pub id: u16,
    pub name: String,
    pub data: Vec<u8>,
    pub boxed_str: Box<str>,
    pub boxed: Box<[u8]>,
}

/// A tuple struct: sized fields first, then the unsized ones.
#[make_varule(PairULE)]
#[derive(Debug, Clone, PartialEq, Eq, PartialOrd, Ord)]
pub struct Pair<'a>(pub u8, pub char, pub &'a str, pub Tessel<'a, u32>);

fn all(inner_label: &str) -> All<'_> {
    All {
        id: 0xdead_beef,
        cow_str: Cow::Borrowed("cow"),
        cow_slice: Cow::Owned(vec![1, 2, 3]),
        flag: true,
        vc_str: VarTesselCow::new_owned("var cow".into()),
        vc_slice: VarTesselCow::from(&[9u8, 8][..]),
        tessel: Tessel::from_slice(&[1u16, 500, 65535]),
        var_tessel: VarTessel::from_elements(&["a", "", "long string"]),
        text: "text",
        chars: &[],
        inner: Inner {
            code: 'ß',
            label: Cow::Borrowed(inner_label),
        },
        level: -3,
    }
}

/// True when `part` lies within `whole`.
fn inside<T>(part: *const T, len: usize, whole: &[u8]) -> bool {
    let start = part as usize;
    let range = whole.as_ptr_range();
    start >= range.start as usize && start + len * std::mem::size_of::<T>() <= range.end as usize
}

/// Encodes `value`, checks that the bytes parse back as exactly `V` of the same bytes, and
/// that they are the same whether the value or a reference to it is encoded.
fn encode<T: EncodeAsVarULE<V>, V: VarULE + ?Sized>(value: &T) -> Box<V>
where
    for<'r> &'r T: EncodeAsVarULE<V>,
{
    let boxed: Box<V> = encode_varule_to_box(value);
    let by_ref: Box<V> = encode_varule_to_box(&value);
    assert_eq!(boxed.as_bytes(), by_ref.as_bytes());
    assert_eq!(boxed.as_bytes().len(), value.encode_var_ule_len());
    let parsed = V::parse_bytes(boxed.as_bytes()).expect("encoded bytes validate");
    assert_eq!(parsed.as_bytes().as_ptr(), boxed.as_bytes().as_ptr());
    boxed
}

#[test]
fn every_borrowing_kind_round_trips_and_borrows_from_the_twin() {
    let value = all("inner");
    let twin = encode::<_, AllULE>(&value);
    let bytes = twin.as_bytes();

    // Getters read each unsized field in place.
    assert_eq!(twin.cow_str(), "cow");
    assert_eq!(twin.cow_slice(), &[1, 2, 3]);
    assert_eq!(twin.vc_str(), "var cow");
    assert_eq!(twin.vc_slice(), &[9, 8]);
    assert_eq!(twin.tessel().to_vec(), [1, 500, 65535]);
    assert_eq!(twin.var_tessel().iter().collect::<Vec<_>>(), ["a", "", "long string"]);
    assert_eq!(twin.text(), "text");
    assert!(twin.chars().is_empty());
    assert_eq!(Inner::from(twin.inner()), value.inner);
    assert_eq!({ twin.id }.as_unsigned_int(), 0xdead_beef);
    assert_eq!({ twin.level }, -3);

    let back = All::from(&*twin);
    assert_eq!(back, value);
    // Everything variable-length points into the twin's bytes.
    assert!(matches!(back.cow_str, Cow::Borrowed(s) if inside(s.as_ptr(), s.len(), bytes)));
    assert!(matches!(back.cow_slice, Cow::Borrowed(s) if inside(s.as_ptr(), s.len(), bytes)));
    assert!(back
        .vc_str
        .as_maybe_borrowed()
        .is_some_and(|s| inside(s.as_ptr(), s.len(), bytes)));
    assert!(back
        .vc_slice
        .as_maybe_borrowed()
        .is_some_and(|s| inside(s.as_ptr(), s.len(), bytes)));
    let t: &TesselSlice<u16> = back.tessel.as_maybe_borrowed().expect("borrowed");
    assert!(inside(t.as_bytes().as_ptr(), t.as_bytes().len(), bytes));
    let v: &VarTesselSlice<str> = back.var_tessel.as_maybe_borrowed().expect("borrowed");
    assert!(inside(v.as_bytes().as_ptr(), v.as_bytes().len(), bytes));
    assert!(inside(back.text.as_ptr(), back.text.len(), bytes));
    assert!(matches!(back.inner.label, Cow::Borrowed(s) if inside(s.as_ptr(), s.len(), bytes)));
}

#[test]
fn corrupted_and_truncated_bytes_are_refused() {
    let twin = encode::<_, AllULE>(&all("inner"));
    let bytes = twin.as_bytes().to_vec();
    assert!(AllULE::parse_bytes(&[]).is_err());
    assert!(AllULE::parse_bytes(&bytes[..4]).is_err(), "only the first sized field");
    assert!(
        AllULE::parse_bytes(&bytes[..bytes.len() - 1]).is_err(),
        "the tail's last field cut"
    );

    // The sized `flag` follows the four bytes of `id`.
    let mut bad_bool = bytes.clone();
    bad_bool[4] = 2;
    assert!(AllULE::parse_bytes(&bad_bool).is_err());

    // The inner record's label is the last field: make its last byte invalid UTF-8.
    let mut bad_utf8 = bytes.clone();
    *bad_utf8.last_mut().unwrap() = 0xff;
    assert!(AllULE::parse_bytes(&bad_utf8).is_err());

    // The first index entry of the tail (after id, flag and level) pointing past the end.
    let mut bad_index = bytes.clone();
    bad_index[6] = 0xff;
    bad_index[7] = 0xff;
    assert!(AllULE::parse_bytes(&bad_index).is_err());
}

#[test]
fn owning_fields_encode_and_read_through_getters() {
    let value = Owned {
        id: 7,
        name: "owned".into(),
        data: vec![0, 255],
        boxed_str: "boxed".into(),
        boxed: vec![4; 300].into_boxed_slice(),
    };
    let twin = encode::<_, OwnedULE>(&value);
    assert_eq!({ twin.id }.as_unsigned_int(), 7);
    assert_eq!(
        (twin.name(), twin.data(), twin.boxed_str(), twin.boxed()),
        ("owned", &[0u8, 255][..], "boxed", &[4u8; 300][..])
    );
    assert_eq!(twin.to_owned().as_bytes(), twin.as_bytes());
}

#[test]
fn tuple_struct_round_trips() {
    let value = Pair(200, '→', "tuple", Tessel::from_slice(&[u32::MAX, 0]));
    let twin = encode::<_, PairULE>(&value);
    assert_eq!((twin.field_2(), twin.field_3().to_vec()), ("tuple", vec![u32::MAX, 0]));
    assert_eq!((twin.0, twin.1.to_char()), (200, '→'));
    let back = Pair::from(&*twin);
    assert_eq!(back, value);
    assert!(inside(back.2.as_ptr(), back.2.len(), twin.as_bytes()));
    // A bad char in the sized part.
    let mut bytes = twin.as_bytes().to_vec();
    bytes[1..4].copy_from_slice(&[0xff, 0xff, 0xff]);
    assert!(PairULE::parse_bytes(&bytes).is_err());
}

// ---- One unsized field of each kind, alone or after sized fields ----------

macro_rules! one_field_cases {
    ($($twin:ident: $name:ident [$($decl:tt)*] = $value:expr, $read:expr;)*) => {
        $(
            #[make_varule($twin)]
            #[tessel::skip_derive(Ord)]
            #[derive(Debug, PartialEq)]
            pub struct $name $($decl)*
        )*

        #[test]
        fn one_unsized_field_of_each_kind() {
            $(
                let value = $value;
                let twin = encode::<_, $twin>(&value);
                let read: &dyn Fn(&$twin) -> Vec<u8> = &$read;
                assert_eq!(read(&twin), b"xyz", stringify!($name));
            )*
        }
    };
}

one_field_cases! {
    CowStrULE: CowStr [<'a> { v: Cow<'a, str> }] = CowStr { v: "xyz".into() }, |t| t.v.as_bytes().to_vec();
    CowSliceULE: CowSlice [<'a> { n: u8, v: Cow<'a, [u8]> }] = CowSlice { n: 1, v: b"xyz"[..].into() }, |t| t.v.to_vec();
    VcStrULE: VcStr [<'a> { v: VarTesselCow<'a, str> }] = VcStr { v: "xyz".into() }, |t| t.v.as_bytes().to_vec();
    VcSliceULE: VcSlice [<'a> { v: VarTesselCow<'a, [u8]> }] = VcSlice { v: b"xyz"[..].into() }, |t| t.v.to_vec();
    TesselsULE: Tessels [<'a> { v: Tessel<'a, u8> }] = Tessels { v: Tessel::from_slice(b"xyz") }, |t| t.v.to_vec();
    VarTesselsULE: VarTessels [<'a> { v: VarTessel<'a, [u8]> }] = VarTessels { v: VarTessel::from_elements(&[&b"x"[..], &b"yz"[..]]) },
        |t| t.v.iter().flatten().copied().collect();
    StringsULE: Strings [ { v: String }] = Strings { v: "xyz".into() }, |t| t.v.as_bytes().to_vec();
    VecsULE: Vecs [ { a: bool, v: Vec<u8> }] = Vecs { a: true, v: b"xyz".to_vec() }, |t| t.v.to_vec();
    BoxStrULE: BoxStr [ { v: Box<str> }] = BoxStr { v: "xyz".into() }, |t| t.v.as_bytes().to_vec();
    BoxSliceULE: BoxSlice [ { v: Box<[u8]> }] = BoxSlice { v: b"xyz"[..].into() }, |t| t.v.to_vec();
    RefStrULE: RefStr [<'a>(u32, &'a str);] = RefStr(5, "xyz"), |t| t.1.as_bytes().to_vec();
    RefSliceULE: RefSlice [<'a>(&'a [u8]);] = RefSlice(b"xyz"), |t| t.0.to_vec();
    CustomULE: Custom [<'a> { #[tessel::varule(InnerULE)] v: Inner<'a> }] = Custom { v: Inner { code: 'x', label: "yz".into() } },
        |t| format!("{}{}", { t.v.code }.to_char(), &t.v.label).into_bytes();
}

#[test]
fn one_field_twins_convert_back_in_place() {
    let twin = encode::<_, RefStrULE>(&RefStr(9, "in place"));
    let back = RefStr::from(&*twin);
    assert_eq!(back, RefStr(9, "in place"));
    assert!(inside(back.1.as_ptr(), back.1.len(), twin.as_bytes()));
    // A struct of one unsized field is the field's own bytes.
    let only = encode::<_, RefSliceULE>(&RefSlice(&[1, 2]));
    assert_eq!(only.as_bytes(), [1, 2]);
}

// ---- Index widths of a tail of several fields -----------------------------

#[make_varule(Narrow8ULE)]
#[tessel::format(tessel::vecs::Index8)]
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Narrow8<'a> {
    pub a: &'a str,
    pub b: Cow<'a, [u8]>,
}

#[make_varule(Wide32ULE)]
#[tessel::format(tessel::vecs::Index32)]
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Wide32<'a> {
    pub a: &'a str,
    pub b: Cow<'a, [u8]>,
}

#[make_varule(Default16ULE)]
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Default16<'a> {
    pub a: &'a str,
    pub b: Cow<'a, [u8]>,
}

#[test]
fn index_widths_set_the_size_of_the_tail_index() {
    let n8 = encode::<_, Narrow8ULE>(&Narrow8 {
        a: "ab",
        b: Cow::Borrowed(&[1]),
    });
    let n16 = encode::<_, Default16ULE>(&Default16 {
        a: "ab",
        b: Cow::Borrowed(&[1]),
    });
    let n32 = encode::<_, Wide32ULE>(&Wide32 {
        a: "ab",
        b: Cow::Borrowed(&[1]),
    });
    assert_eq!(n8.as_bytes(), [2, 3, b'a', b'b', 1]);
    assert_eq!(n16.as_bytes(), [2, 0, 3, 0, b'a', b'b', 1]);
    assert_eq!(n32.as_bytes(), [2, 0, 0, 0, 3, 0, 0, 0, b'a', b'b', 1]);
    assert_eq!((n8.a(), n16.b(), n32.a()), ("ab", &[1u8][..], "ab"));
    // A field beyond what `Index8` holds fits the wider formats.
    let long = "x".repeat(300);
    assert_eq!(
        encode::<_, Default16ULE>(&Default16 {
            a: &long,
            b: Cow::Borrowed(&[])
        })
        .a(),
        long
    );
    assert_eq!(
        encode::<_, Wide32ULE>(&Wide32 {
            a: &long,
            b: Cow::Borrowed(&[])
        })
        .a(),
        long
    );
}

#[test]
#[should_panic(expected = "300 bytes of data do not fit in a run with Index8 (at most 255)")]
fn a_field_too_long_for_index8_is_refused() {
    let long = "x".repeat(300);
    let _ = encode_varule_to_box::<_, Narrow8ULE>(&Narrow8 {
        a: &long,
        b: Cow::Borrowed(&[]),
    });
}

// ---- Containers of twins -------------------------------------------------

#[test]
fn a_table_of_records_in_one_buffer() {
    let records = [
        Default16 {
            a: "first",
            b: Cow::Borrowed(&[1]),
        },
        Default16 {
            a: "",
            b: Cow::Borrowed(&[]),
        },
        Default16 {
            a: "third",
            b: Cow::Owned(vec![3; 40]),
        },
    ];
    let table: VarTessel<'static, Default16ULE> = VarTessel::from_elements(&records);
    let bytes = table.as_bytes().to_vec();
    let parsed: VarTessel<'_, Default16ULE> = VarTessel::parse_bytes(&bytes).unwrap();
    assert_eq!(parsed.as_slice().len(), 3);
    for (twin, record) in parsed.as_slice().iter().zip(&records) {
        let back = Default16::from(twin);
        assert_eq!(&back, record);
        assert!(inside(back.a.as_ptr(), back.a.len(), &bytes));
    }
    // Corrupt the second record's tail index: the whole table is refused.
    let slice: &VarTesselSlice<Default16ULE> = VarTesselSlice::parse_bytes(&bytes).unwrap();
    let second = slice.get(1).unwrap().as_bytes();
    let at = second.as_ptr() as usize - bytes.as_ptr() as usize;
    let mut bad = bytes.clone();
    bad[at] = 0xff;
    assert!(VarTesselSlice::<Default16ULE>::parse_bytes(&bad).is_err());
}

/// The struct's lifetime may have any name; the generated getters and map impl use
/// their own.
#[make_varule(NamedLifetimeULE)]
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct NamedLifetime<'de> {
    pub r#type: &'de str,
    pub r#ref: Cow<'de, [u8]>,
}

#[test]
fn any_lifetime_name_and_raw_field_names() {
    let value = NamedLifetime {
        r#type: "t",
        r#ref: Cow::Borrowed(&[1]),
    };
    let twin = encode::<_, NamedLifetimeULE>(&value);
    assert_eq!((twin.r#type(), twin.r#ref()), ("t", &[1u8][..]));
    assert_eq!(NamedLifetime::from(&*twin), value);
}

// ---- Field types passed through `macro_rules!` ----------------------------

/// A `$t:ty` capture reaches the macro inside an invisible group; the field is still
/// recognised by its type.
macro_rules! record_of {
    ($twin:ident, $name:ident, $sized:ty, $text:ty, $bytes:ty) => {
        #[make_varule($twin)]
        #[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
        pub struct $name<'a> {
            pub n: $sized,
            pub text: $text,
            pub bytes: $bytes,
        }
    };
}

record_of!(CapturedULE, Captured, u16, Cow<'a, str>, &'a [u8]);

#[test]
fn field_types_from_macro_captures_are_recognised() {
    let value = Captured {
        n: 3,
        text: "abc".into(),
        bytes: b"de",
    };
    let twin = encode::<_, CapturedULE>(&value);
    assert_eq!((twin.text(), twin.bytes()), ("abc", &b"de"[..]));
    assert_eq!(Captured::from(&*twin), value);
}
