//! `#[make_ule]` on `#[repr(u8)]` enums: one-byte twins that accept exactly the
//! discriminants.
#![deny(warnings)]

use std::collections::hash_map::DefaultHasher;
use std::fmt::Debug;
use std::hash::{Hash, Hasher};
use tessel::make_ule;
use tessel::maps::TesselMapKV;
use tessel::ule::{AsULE, UleError, ULE};
use tessel::Tessel;

#[make_ule(FromZeroULE)]
#[tessel::derive(Debug, Hash)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
pub enum FromZero {
    A = 0,
    B = 1,
    C = 2,
}

/// Declared out of order, starting at 5; no `Ord` of its own.
#[make_ule(FromFiveULE)]
#[tessel::derive(Hash)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
enum FromFive {
    Seven = 7,
    Five = 5,
    Six = 6,
}

#[make_ule(SingleULE)]
#[tessel::derive(Debug)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
enum Single {
    Nine = 9,
}

/// The top of the range, written in hexadecimal, binary and with suffixes.
#[make_ule(TopULE)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
enum Top {
    A = 0xFD,
    B = 0b1111_1110,
    C = 255u8,
}

/// Without ordering or map impls; the user writes their own map impl.
#[make_ule(BareULE)]
#[tessel::skip_derive(Ord, TesselMapKV)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
enum Bare {
    X = 1,
    Y = 2,
}

impl TesselMapKV<'_> for Bare {
    type Container = Vec<Bare>;
    type Slice = [Bare];
    type GetType = Bare;
    type OwnedType = Bare;
}

/// A where clause without parameters; other attributes kept in place.
#[make_ule(KeptULE)]
#[repr(u8)]
/// Documentation stays on the enum.
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
#[allow(clippy::all)]
enum Kept
where
    u8: Copy,
{
    /// A doc comment on a variant.
    First = 3,
    #[allow(unused)]
    Second = 0o4,
}

#[make_ule(KeywordsULE)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
#[allow(non_camel_case_types)]
enum r#Keywords {
    r#match = 1,
    r#type = 0,
}

include!(concat!(env!("OUT_DIR"), "/full_enum.rs"));

/// The properties shared by every enum twin, checked over all 256 bytes.
fn check_enum<T>(name: &str, variants: &[T])
where
    T: AsULE + Copy + PartialEq + Debug,
{
    let discriminants: Vec<u8> = variants
        .iter()
        .map(|&v| T::ULE::slice_as_bytes(&[v.to_unaligned()])[0])
        .collect();
    for byte in 0..=255u8 {
        let expected = discriminants.contains(&byte);
        let got = T::ULE::validate_bytes(&[byte]);
        if expected {
            assert_eq!(got, Ok(()), "{name}: byte {byte}");
        } else {
            assert_eq!(got, Err(UleError::parse::<T::ULE>()), "{name}: byte {byte}");
        }
    }
    for &value in variants {
        assert_eq!(T::from_unaligned(value.to_unaligned()), value, "{name}");
        let bytes = T::ULE::slice_as_bytes(&[value.to_unaligned()]).to_vec();
        let parsed = T::ULE::parse_slice(&bytes).unwrap();
        assert_eq!(T::from_unaligned(parsed[0]), value, "{name}");
    }
    // Several bytes: all valid, then one invalid among them.
    let mut all: Vec<u8> = discriminants.iter().rev().copied().collect();
    assert_eq!(T::ULE::validate_bytes(&all), Ok(()), "{name}");
    if let Some(bad) = (0..=255u8).find(|b| !discriminants.contains(b)) {
        all.insert(all.len() / 2, bad);
        assert_eq!(T::ULE::validate_bytes(&all), Err(UleError::parse::<T::ULE>()), "{name}");
    }
}

#[test]
fn twins_accept_exactly_the_discriminants() {
    check_enum("FromZero", &[FromZero::A, FromZero::B, FromZero::C]);
    check_enum("FromFive", &[FromFive::Seven, FromFive::Five, FromFive::Six]);
    check_enum("Single", &[Single::Nine]);
    check_enum("Top", &[Top::A, Top::B, Top::C]);
    check_enum("Bare", &[Bare::X, Bare::Y]);
    check_enum("Kept", &[Kept::First, Kept::Second]);
    check_enum("Keywords", &[Keywords::r#match, Keywords::r#type]);
    check_enum("Full", &FULL);
}

#[test]
fn discriminants_are_the_values() {
    assert_eq!([FromZero::A as u8, FromZero::B as u8, FromZero::C as u8], [0, 1, 2]);
    assert_eq!(
        [FromFive::Five as u8, FromFive::Six as u8, FromFive::Seven as u8],
        [5, 6, 7]
    );
    assert_eq!([Top::A as u8, Top::B as u8, Top::C as u8], [253, 254, 255]);
    assert_eq!([Kept::First as u8, Kept::Second as u8], [3, 4]);
    for (i, value) in FULL.iter().enumerate() {
        assert_eq!(*value as u8 as usize, i);
    }
}

#[test]
fn new_from_u8_agrees_with_validation() {
    fn agree<T: AsULE + Copy + PartialEq + Debug>(name: &str, new_from_u8: fn(u8) -> Option<T>, as_u8: fn(T) -> u8) {
        for byte in 0..=255u8 {
            let made = new_from_u8(byte);
            assert_eq!(
                made.is_some(),
                T::ULE::validate_bytes(&[byte]).is_ok(),
                "{name}: byte {byte}"
            );
            if let Some(value) = made {
                assert_eq!(as_u8(value), byte, "{name}");
            }
        }
    }
    agree("FromZero", FromZero::new_from_u8, |v| v as u8);
    agree("FromFive", FromFive::new_from_u8, |v| v as u8);
    agree("Single", Single::new_from_u8, |v| v as u8);
    agree("Top", Top::new_from_u8, |v| v as u8);
    agree("Bare", Bare::new_from_u8, |v| v as u8);
    agree("Kept", Kept::new_from_u8, |v| v as u8);
    agree("Keywords", r#Keywords::new_from_u8, |v| v as u8);
    agree("Full", Full::new_from_u8, |v| v as u8);
    assert_eq!(FromFive::new_from_u8(4), None);
    assert_eq!(FromFive::new_from_u8(5), Some(FromFive::Five));
    assert_eq!(FromFive::new_from_u8(7), Some(FromFive::Seven));
    assert_eq!(FromFive::new_from_u8(8), None);
    assert_eq!(Top::new_from_u8(255), Some(Top::C));
    assert_eq!(Full::new_from_u8(200), Some(Full::V200));
}

#[test]
fn twins_sort_by_discriminant() {
    let mut twins: Vec<FromFiveULE> = [FromFive::Six, FromFive::Seven, FromFive::Five, FromFive::Six]
        .iter()
        .map(|v| v.to_unaligned())
        .collect();
    twins.sort();
    let back: Vec<FromFive> = twins.into_iter().map(FromFive::from_unaligned).collect();
    assert_eq!(back, [FromFive::Five, FromFive::Six, FromFive::Six, FromFive::Seven]);

    assert!(FromZero::A.to_unaligned() < FromZero::C.to_unaligned());
    assert!(Top::C.to_unaligned() > Top::A.to_unaligned());
    let mut full: Vec<FullULE> = FULL.iter().rev().map(|v| v.to_unaligned()).collect();
    full.sort();
    assert_eq!(full.into_iter().map(Full::from_unaligned).collect::<Vec<_>>(), FULL);
}

#[test]
fn equal_twins_hash_equally() {
    fn hash_of<T: Hash>(value: &T) -> u64 {
        let mut hasher = DefaultHasher::new();
        value.hash(&mut hasher);
        hasher.finish()
    }
    let five = [FromFive::Five, FromFive::Six, FromFive::Seven];
    for a in five {
        for b in five {
            let (ta, tb) = (a.to_unaligned(), b.to_unaligned());
            assert_eq!(ta == tb, a == b);
            if a == b {
                assert_eq!(hash_of(&ta), hash_of(&tb));
            }
        }
    }
    let parsed = FromZeroULE::parse_slice(&[2]).unwrap()[0];
    assert_eq!(hash_of(&parsed), hash_of(&FromZero::C.to_unaligned()));
}

#[test]
fn twin_debug_prints_the_value() {
    assert_eq!(format!("{:?}", FromZero::B.to_unaligned()), "B");
    assert_eq!(format!("{:#?}", FromZero::C.to_unaligned()), "C");
    assert_eq!(format!("{:?}", Single::Nine.to_unaligned()), "Nine");
    let twins: Vec<FromZeroULE> = FromZeroULE::parse_slice(&[0, 2]).unwrap().to_vec();
    assert_eq!(format!("{twins:?}"), "[A, C]");
}

#[test]
fn tessel_of_values_through_map_types() {
    let values = [FromFive::Six, FromFive::Five, FromFive::Seven];
    let stored: <FromFive as TesselMapKV<'_>>::Container = Tessel::from_slice(&values);
    assert_eq!(stored.as_bytes(), [6, 5, 7]);
    let bytes = [7u8, 7, 5];
    let reread: <FromFive as TesselMapKV<'_>>::Container = Tessel::parse_bytes(&bytes).unwrap();
    let slice: &<FromFive as TesselMapKV<'_>>::Slice = reread.as_slice();
    let got: <FromFive as TesselMapKV<'_>>::GetType = slice.as_ule_slice()[2];
    let owned: <FromFive as TesselMapKV<'_>>::OwnedType = FromFive::from_unaligned(got);
    assert_eq!(owned, FromFive::Five);
    assert_eq!(slice.to_vec(), [FromFive::Seven, FromFive::Seven, FromFive::Five]);
    assert_eq!(
        Tessel::<FromFive>::parse_bytes(&[5, 8]).unwrap_err(),
        UleError::parse::<FromFiveULE>()
    );

    let full: <Full as TesselMapKV<'_>>::Container = Tessel::from_slice(&FULL);
    assert_eq!(full.as_bytes(), (0..=255u8).collect::<Vec<_>>());
    let own: <Bare as TesselMapKV<'_>>::Container = vec![Bare::Y];
    assert_eq!(own, [Bare::Y]);
}

/// Enums built by `macro_rules!`: discriminants captured as `$l:literal` or
/// `$e:expr` reach the macro inside invisible groups.
macro_rules! literal_enum {
    ($vis:vis $name:ident / $twin:ident { $($variant:ident = $value:literal),* $(,)? }) => {
        #[make_ule($twin)]
        #[repr(u8)]
        #[derive(Copy, Clone, PartialEq, Eq, Debug)]
        $vis enum $name { $($variant = $value),* }
    };
}

macro_rules! expr_enum {
    ($name:ident / $twin:ident { $($variant:ident = $value:expr),* $(,)? }) => {
        #[make_ule($twin)]
        #[repr(u8)]
        #[derive(Copy, Clone, PartialEq, Eq, Debug)]
        enum $name { $($variant = $value),* }
    };
}

// One macro passing its capture on to another nests the groups.
macro_rules! forwarded_enum {
    ($name:ident / $twin:ident { $($variant:ident = $value:expr),* }) => {
        expr_enum!($name / $twin { $($variant = $value),* });
    };
}

literal_enum!(pub(crate) Lit / LitULE { A = 3, B = 0x04u8, C = 5 });
expr_enum!(Expr / ExprULE { A = 10, B = 11 });
forwarded_enum!(Forwarded / ForwardedULE { A = 0, B = 1 });

#[test]
fn discriminants_from_macro_captures() {
    check_enum("Lit", &[Lit::A, Lit::B, Lit::C]);
    assert_eq!([Lit::A as u8, Lit::B as u8, Lit::C as u8], [3, 4, 5]);
    check_enum("Expr", &[Expr::A, Expr::B]);
    assert_eq!(Expr::new_from_u8(11), Some(Expr::B));
    check_enum("Forwarded", &[Forwarded::A, Forwarded::B]);
}

/// Code in the enum's module can write any byte into a twin; converting one
/// that is no discriminant panics instead of making an invalid enum.
#[test]
fn forged_twins_panic_on_conversion() {
    fn panics_with<T: AsULE>(twin: T::ULE, message: &str) {
        let result = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| T::from_unaligned(twin)));
        let payload = result.err().unwrap_or_else(|| panic!("no panic for {message}"));
        let text = payload.downcast_ref::<&str>().copied().unwrap_or_default();
        assert_eq!(text, message);
    }
    let five = "FromFiveULE holds a byte that is no discriminant of FromFive";
    panics_with::<FromFive>(FromFiveULE(4), five);
    panics_with::<FromFive>(FromFiveULE(8), five);
    panics_with::<FromFive>(FromFiveULE(255), five);
    panics_with::<FromZero>(
        FromZeroULE(3),
        "FromZeroULE holds a byte that is no discriminant of FromZero",
    );
    panics_with::<Single>(SingleULE(0), "SingleULE holds a byte that is no discriminant of Single");
    panics_with::<Top>(TopULE(0), "TopULE holds a byte that is no discriminant of Top");
    // The twin's Debug reads through the conversion (its ordering compares bytes).
    assert!(std::panic::catch_unwind(|| format!("{:?}", FromZeroULE(200))).is_err());
    // The bytes at the ends of the range still convert.
    assert_eq!(FromFive::from_unaligned(FromFiveULE(5)), FromFive::Five);
    assert_eq!(FromFive::from_unaligned(FromFiveULE(7)), FromFive::Seven);
    assert_eq!(Top::from_unaligned(TopULE(255)), Top::C);
}
