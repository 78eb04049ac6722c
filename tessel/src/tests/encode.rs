//! `EncodeAsVarULE` impls and `encode_varule_to_box`.

use crate::ule::{encode_varule_to_box, AsULE, EncodeAsVarULE, LeBytes, VarULE};
use crate::{Tessel, TesselSlice};
use alloc::borrow::Cow;
use alloc::boxed::Box;
use alloc::string::String;
use alloc::vec;
use alloc::vec::Vec;

/// Checks the three methods of an encoder against the expected bytes, then boxes it.
fn check<E, V>(value: &E, expected: &[u8]) -> Box<V>
where
    E: EncodeAsVarULE<V> + ?Sized,
    V: VarULE + ?Sized,
{
    assert_eq!(value.encode_var_ule_len(), expected.len());
    let mut dst = vec![0xAA; expected.len()];
    value.encode_var_ule_write(&mut dst);
    assert_eq!(dst, expected);
    let slices = value.encode_var_ule_as_slices(|slices| slices.concat());
    assert_eq!(slices, expected);
    let boxed: Box<V> = encode_varule_to_box(value);
    assert_eq!(boxed.as_bytes(), expected);
    boxed
}

#[test]
fn str_encoders() {
    let b: Box<str> = check::<str, str>("héllo", "héllo".as_bytes());
    assert_eq!(&*b, "héllo");
    let b: Box<str> = check::<&str, str>(&"ref", b"ref");
    assert_eq!(&*b, "ref");
    let b: Box<str> = check::<String, str>(&String::from("owned"), b"owned");
    assert_eq!(&*b, "owned");
    let s = String::from("ref owned");
    let b: Box<str> = check::<&String, str>(&&s, b"ref owned");
    assert_eq!(&*b, "ref owned");
    let boxed: Box<str> = Box::from("boxed");
    let b: Box<str> = check::<Box<str>, str>(&boxed, b"boxed");
    assert_eq!(&*b, "boxed");
    let b: Box<str> = check::<&Box<str>, str>(&&boxed, b"boxed");
    assert_eq!(&*b, "boxed");
    let b: Box<str> = check::<Cow<'_, str>, str>(&Cow::Borrowed("cow"), b"cow");
    assert_eq!(&*b, "cow");
    let b: Box<str> = check::<Cow<'_, str>, str>(&Cow::Owned(String::from("moo")), b"moo");
    assert_eq!(&*b, "moo");
    let b: Box<str> = check::<str, str>("", b"");
    assert_eq!(&*b, "");
}

#[test]
fn slice_encoders() {
    let b: Box<[u8]> = check::<[u8], [u8]>(&[1, 2, 3], &[1, 2, 3]);
    assert_eq!(&*b, &[1, 2, 3]);
    let v: Vec<u8> = vec![4, 5];
    let b: Box<[u8]> = check::<Vec<u8>, [u8]>(&v, &[4, 5]);
    assert_eq!(&*b, &[4, 5]);
    let b: Box<[u8]> = check::<&Vec<u8>, [u8]>(&&v, &[4, 5]);
    assert_eq!(&*b, &[4, 5]);
    let boxed: Box<[u8]> = Box::from(&[6u8][..]);
    let b: Box<[u8]> = check::<Box<[u8]>, [u8]>(&boxed, &[6]);
    assert_eq!(&*b, &[6]);
    let b: Box<[u8]> = check::<&Box<[u8]>, [u8]>(&&boxed, &[6]);
    assert_eq!(&*b, &[6]);
    let b: Box<[u8]> = check::<&[u8], [u8]>(&&[7u8][..], &[7]);
    assert_eq!(&*b, &[7]);

    let wide: Vec<LeBytes<2>> = vec![0x0102_u16.to_unaligned(), 0xFFFF_u16.to_unaligned()];
    let b: Box<[LeBytes<2>]> = check::<Vec<_>, [_]>(&wide, &[2, 1, 0xFF, 0xFF]);
    assert_eq!(&*b, &wide[..]);
    let b: Box<[bool]> = check::<[bool], [bool]>(&[true, false], &[1, 0]);
    assert_eq!(&*b, &[true, false]);
    let cow: Cow<'_, [u8]> = Cow::Borrowed(&[9, 9]);
    let b: Box<[u8]> = check::<Cow<'_, [u8]>, [u8]>(&cow, &[9, 9]);
    assert_eq!(&*b, &[9, 9]);
}

#[test]
fn tessel_encoders() {
    let tessel: Tessel<u32> = Tessel::from_slice(&[1, 0x0A0B_0C0D]);
    let expected = [1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A];
    let b: Box<TesselSlice<u32>> = check::<Tessel<'_, u32>, TesselSlice<u32>>(&tessel, &expected);
    assert_eq!(b.to_vec(), [1, 0x0A0B_0C0D]);
    let b: Box<TesselSlice<u32>> = check::<&Tessel<'_, u32>, TesselSlice<u32>>(&&tessel, &expected);
    assert_eq!(&*b, &*tessel);
    let slice: &TesselSlice<u32> = &tessel;
    let b: Box<TesselSlice<u32>> = check::<TesselSlice<u32>, TesselSlice<u32>>(slice, &expected);
    assert_eq!(&*b, slice);
    let b2: Box<TesselSlice<u32>> = check::<Box<TesselSlice<u32>>, TesselSlice<u32>>(&b, &expected);
    assert_eq!(b2, b);
    let b: Box<TesselSlice<u32>> = check::<&TesselSlice<u32>, TesselSlice<u32>>(&slice, &expected);
    assert_eq!(&*b, slice);
}

/// An encoder that only provides `encode_var_ule_as_slices`, so the other two methods
/// are the provided ones.
struct Joined<'a>(&'a [&'a str]);

// SAFETY: the concatenation of UTF-8 strings is UTF-8; `cb` is called once.
unsafe impl EncodeAsVarULE<str> for Joined<'_> {
    fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
        let slices: Vec<&[u8]> = self.0.iter().map(|s| s.as_bytes()).collect();
        cb(&slices)
    }
}

#[test]
fn provided_methods_concatenate_slices() {
    let joined = Joined(&["ab", "", "ç", "d"]);
    let b: Box<str> = check(&joined, "abçd".as_bytes());
    assert_eq!(&*b, "abçd");
    let empty: Box<str> = encode_varule_to_box(&Joined(&[]));
    assert_eq!(&*empty, "");
}

// The message differs between debug builds (the length assertion) and release builds.
#[test]
#[allow(clippy::should_panic_without_expect)]
#[should_panic]
fn provided_write_rejects_a_short_destination() {
    let mut dst = [0u8; 3];
    Joined(&["ab", "cd"]).encode_var_ule_write(&mut dst);
}

#[test]
#[allow(clippy::should_panic_without_expect)]
#[should_panic]
fn provided_write_rejects_a_long_destination() {
    let mut dst = [0u8; 5];
    Joined(&["ab", "cd"]).encode_var_ule_write(&mut dst);
}

#[test]
#[should_panic(expected = "does not match destination slice length")]
fn self_encoding_rejects_a_wrong_destination() {
    let mut dst = [0u8; 2];
    <str as EncodeAsVarULE<str>>::encode_var_ule_write("abc", &mut dst);
}
