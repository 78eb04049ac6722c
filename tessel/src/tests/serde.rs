//! `Serialize` and `Deserialize` of the containers, with a human-readable format (JSON)
//! and a binary one (postcard).

use crate::vecs::Index8;
use crate::{Tessel, TesselSlice, VarTessel, VarTesselCow, VarTesselSlice};
use alloc::boxed::Box;
use alloc::string::ToString;
use alloc::vec;
use alloc::vec::Vec;

/// Whether `inner` lies inside `outer` (so it was borrowed, not copied).
fn points_into(outer: &[u8], inner: &[u8]) -> bool {
    outer.as_ptr_range().contains(&inner.as_ptr()) && inner.as_ptr_range().end <= outer.as_ptr_range().end
}

#[test]
fn tessel_round_trips() {
    let t: Tessel<i16> = Tessel::from_slice(&[-1, 2]);
    let json = serde_json::to_string(&t).unwrap();
    assert_eq!(json, "[-1,2]");
    let back: Tessel<i16> = serde_json::from_str(&json).unwrap();
    assert_eq!(back, t);
    let boxed: Box<TesselSlice<i16>> = serde_json::from_str(&json).unwrap();
    assert_eq!(&*boxed, &*t);
    assert!(serde_json::from_str::<&TesselSlice<i16>>(&json).is_err());

    let binary = postcard::to_allocvec(&t).unwrap();
    assert_eq!(binary, [4, 0xFF, 0xFF, 2, 0]);
    let borrowed: &TesselSlice<i16> = postcard::from_bytes(&binary).unwrap();
    assert!(points_into(&binary, borrowed.as_bytes()));
    let tessel: Tessel<i16> = postcard::from_bytes(&binary).unwrap();
    assert!(!tessel.is_owned());
    assert!(points_into(&binary, tessel.as_bytes()));
    assert_eq!(tessel, t);
    let boxed: Box<TesselSlice<i16>> = postcard::from_bytes(&binary).unwrap();
    assert_eq!(&*boxed, &*t);
    // An odd number of bytes is not a whole number of `i16`.
    assert!(postcard::from_bytes::<Tessel<i16>>(&[3, 1, 2, 3]).is_err());
    assert!(postcard::from_bytes::<&TesselSlice<char>>(&[3, 0, 0xD8, 0]).is_err());
}

#[test]
fn var_tessel_round_trips() {
    let v: VarTessel<str> = VarTessel::from_elements(&["a", "", "ü"]);
    let json = serde_json::to_string(&v).unwrap();
    assert_eq!(json, r#"["a","","ü"]"#);
    let back: VarTessel<str> = serde_json::from_str(&json).unwrap();
    assert_eq!(back, v);
    let boxed: Box<VarTesselSlice<str>> = serde_json::from_str(&json).unwrap();
    assert_eq!(&*boxed, &*v);
    let err = serde_json::from_str::<&VarTesselSlice<str>>(&json).unwrap_err();
    assert!(
        err.to_string().contains("can only deserialize in zero-copy ways"),
        "{err}"
    );

    let binary = postcard::to_allocvec(&v).unwrap();
    assert_eq!(&binary[1..], v.as_bytes());
    let borrowed: &VarTesselSlice<str> = postcard::from_bytes(&binary).unwrap();
    assert!(points_into(&binary, borrowed.as_bytes()));
    assert!(points_into(&binary, borrowed.get(2).unwrap().as_bytes()));
    let var: VarTessel<str> = postcard::from_bytes(&binary).unwrap();
    assert!(!var.is_owned());
    assert_eq!(var, v);

    // Every single-byte corruption of the payload is refused or read as a valid run.
    for i in 1..binary.len() {
        let mut bad = binary.clone();
        bad[i] ^= 0x80;
        if let Ok(parsed) = postcard::from_bytes::<&VarTesselSlice<str>>(&bad) {
            assert_eq!(
                VarTessel::<str>::from_elements(&parsed.iter().collect::<Vec<_>>()).as_bytes(),
                &bad[1..]
            );
        }
    }
    let mut bad = binary.clone();
    bad[3] = 9; // an offset past the data
    let err = postcard::from_bytes::<VarTessel<str>>(&bad).unwrap_err();
    assert!(postcard::from_bytes::<&VarTesselSlice<str>>(&bad).is_err(), "{err}");
}

#[test]
fn nested_and_other_element_types() {
    let inner = vec![vec!["x", "y"], vec![]];
    let nested: VarTessel<VarTesselSlice<str, Index8>> = VarTessel::from_elements(&inner);
    let json = serde_json::to_string(&nested).unwrap();
    assert_eq!(json, r#"[["x","y"],[]]"#);
    let back: VarTessel<VarTesselSlice<str, Index8>> = serde_json::from_str(&json).unwrap();
    assert_eq!(back, nested);
    let binary = postcard::to_allocvec(&nested).unwrap();
    let borrowed: VarTessel<VarTesselSlice<str, Index8>> = postcard::from_bytes(&binary).unwrap();
    assert!(!borrowed.is_owned());
    assert_eq!(borrowed, nested);

    let numbers: VarTessel<TesselSlice<u16>> = VarTessel::from_elements(&[vec![1u16, 2], vec![3]]);
    let json = serde_json::to_string(&numbers).unwrap();
    assert_eq!(json, "[[1,2],[3]]");
    assert_eq!(
        serde_json::from_str::<VarTessel<TesselSlice<u16>>>(&json).unwrap(),
        numbers
    );

    let bytes: VarTessel<[u8]> = VarTessel::from_elements(&[&[1u8][..], &[]]);
    let json = serde_json::to_string(&bytes).unwrap();
    assert_eq!(json, "[[1],[]]");
    assert_eq!(serde_json::from_str::<VarTessel<[u8]>>(&json).unwrap(), bytes);
}

#[test]
fn owned_bytes_from_a_reader_are_validated() {
    // JSON can also carry a binary container's bytes when it is told not to be human
    // readable; serde_json gives them as a sequence, which is copied and validated.
    let v: VarTessel<str, Index8> = VarTessel::from_elements(&["ok"]);
    let mut de = serde_json::Deserializer::from_str("[1,2,111,107]");
    let read = <VarTessel<str, Index8> as serde::Deserialize>::deserialize(NotHumanReadable(&mut de)).unwrap();
    assert!(read.is_owned());
    assert_eq!(read, v);
    let mut de = serde_json::Deserializer::from_str("[1,3,111,107]");
    assert!(<VarTessel<str, Index8> as serde::Deserialize>::deserialize(NotHumanReadable(&mut de)).is_err());
    let mut de = serde_json::Deserializer::from_str("[1,0,2,0]");
    let read = <Tessel<u16> as serde::Deserialize>::deserialize(NotHumanReadable(&mut de)).unwrap();
    assert_eq!(read.to_vec(), [1, 2]);
}

/// A JSON deserializer that reports itself as not human-readable.
struct NotHumanReadable<'a, 'de>(&'a mut serde_json::Deserializer<serde_json::de::StrRead<'de>>);

impl<'de> serde::Deserializer<'de> for NotHumanReadable<'_, 'de> {
    type Error = serde_json::Error;
    fn deserialize_any<V: serde::de::Visitor<'de>>(self, visitor: V) -> Result<V::Value, Self::Error> {
        self.0.deserialize_any(visitor)
    }
    fn is_human_readable(&self) -> bool {
        false
    }
    serde::forward_to_deserialize_any! {
        bool i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 f32 f64 char str string bytes byte_buf option unit
        unit_struct newtype_struct seq tuple tuple_struct map struct enum identifier ignored_any
    }
}

#[test]
fn var_tessel_cow() {
    let cow: VarTesselCow<str> = VarTesselCow::from("hi");
    assert_eq!(serde_json::to_string(&cow).unwrap(), r#""hi""#);
    let back: VarTesselCow<str> = serde_json::from_str(r#""hi""#).unwrap();
    assert_eq!(back, cow);
    let binary = postcard::to_allocvec(&cow).unwrap();
    assert_eq!(postcard::from_bytes::<VarTesselCow<str>>(&binary).unwrap(), cow);
}
