//! `TesselFrom` and `VarTesselCow`.

use super::hash_of;
use crate::from::TesselFrom;
use crate::ule::{encode_varule_to_box, EncodeAsVarULE};
use crate::{Tessel, TesselSlice, VarTessel, VarTesselCow, VarTesselSlice};
use alloc::borrow::Cow;
use alloc::boxed::Box;
use alloc::vec;
use std::format;

#[test]
fn conversions_borrow_the_source() {
    let text: Box<str> = Box::from("shared");
    let cow = <Cow<'_, str> as TesselFrom<'_, str>>::tessel_from(&text);
    assert!(matches!(cow, Cow::Borrowed(s) if s.as_ptr() == text.as_ptr()));
    let r = <&str as TesselFrom<'_, str>>::tessel_from(&text);
    assert_eq!(r.as_ptr(), text.as_ptr());

    let bytes: Box<[u8]> = Box::from(&[1u8, 2][..]);
    let cow = <Cow<'_, [u8]> as TesselFrom<'_, [u8]>>::tessel_from(&bytes);
    assert!(matches!(cow, Cow::Borrowed(s) if s.as_ptr() == bytes.as_ptr()));
    let r = <&[u8] as TesselFrom<'_, [u8]>>::tessel_from(&bytes);
    assert_eq!(r.as_ptr(), bytes.as_ptr());

    let numbers: Box<TesselSlice<u16>> = encode_varule_to_box(&vec![5u16, 6]);
    let tessel = <Tessel<'_, u16> as TesselFrom<'_, TesselSlice<u16>>>::tessel_from(&numbers);
    assert!(!tessel.is_owned());
    assert_eq!(tessel.as_bytes().as_ptr(), numbers.as_bytes().as_ptr());

    let strings: Box<VarTesselSlice<str>> = encode_varule_to_box(&["p", "q"][..]);
    let var = <VarTessel<'_, str> as TesselFrom<'_, VarTesselSlice<str>>>::tessel_from(&strings);
    assert!(!var.is_owned());
    assert_eq!(var.as_bytes().as_ptr(), strings.as_bytes().as_ptr());

    let cow = <VarTesselCow<'_, str> as TesselFrom<'_, str>>::tessel_from(&text);
    assert!(!cow.is_owned());
    assert_eq!(cow.as_ptr(), text.as_ptr());
}

#[test]
fn var_tessel_cow() {
    let text = "café";
    let borrowed: VarTesselCow<'_, str> = VarTesselCow::from(text);
    let owned: VarTesselCow<'_, str> = VarTesselCow::from(Box::<str>::from(text));
    assert!(!borrowed.is_owned());
    assert!(owned.is_owned());
    assert_eq!(borrowed.as_maybe_borrowed().map(str::as_ptr), Some(text.as_ptr()));
    assert_eq!(owned.as_maybe_borrowed(), None);
    assert_eq!(borrowed, owned);
    assert_eq!(hash_of(&borrowed), hash_of(&owned));
    assert_eq!(hash_of(&borrowed), hash_of(text));
    assert_eq!(format!("{borrowed:?}"), r#""café""#);
    assert_eq!(borrowed.clone().as_ptr(), text.as_ptr());
    let copy = owned.clone();
    assert!(copy.is_owned());
    assert_ne!(copy.as_ptr(), owned.as_ptr());
    let kept: VarTesselCow<'static, str> = borrowed.clone().into_owned();
    assert!(kept.is_owned());
    assert_eq!(&*kept.into_boxed(), text);
    assert!(VarTesselCow::from("a") < VarTesselCow::from("b"));
    let empty: VarTesselCow<'_, [u8]> = VarTesselCow::default();
    assert!(empty.is_empty());
    let empty: VarTesselCow<'_, VarTesselSlice<str>> = VarTesselCow::default();
    assert!(empty.is_empty());
    assert_eq!(EncodeAsVarULE::<str>::encode_var_ule_len(&owned), 5);
    let boxed: Box<str> = encode_varule_to_box(&owned);
    assert_eq!(&*boxed, text);
}
