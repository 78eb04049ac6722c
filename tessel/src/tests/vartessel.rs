//! `VarTesselSlice`, `VarTessel` and their byte format.

use super::hash_of;
use crate::ule::{EncodeAsVarULE, UleError, VarULE};
use crate::vecs::{Index16, Index32, Index8, VarTesselFormat};
use crate::{TesselSlice, VarTessel, VarTesselSlice};
use alloc::boxed::Box;
use alloc::string::String;
use alloc::vec;
use alloc::vec::Vec;
use core::cmp::Ordering;
use std::format;

/// Encodes `values` with the format `F`, checks the bytes, parses them back and checks
/// every accessor against `values`.
fn round_trip<F: VarTesselFormat>(values: &[&str], expected: &[u8]) {
    let owned: VarTessel<str, F> = VarTessel::from_elements(values);
    assert_eq!(owned.as_bytes(), expected, "{values:?} with {}", F::NAME);
    let parsed = VarTessel::<str, F>::parse_bytes(expected).unwrap();
    assert!(!parsed.is_owned());
    assert_eq!(parsed.as_bytes().as_ptr(), expected.as_ptr());
    assert_eq!(parsed.len(), values.len());
    assert_eq!(parsed.is_empty(), values.is_empty());
    assert_eq!(parsed.iter().collect::<Vec<_>>(), values);
    assert_eq!(parsed.iter().len(), values.len());
    for (i, v) in values.iter().enumerate() {
        let got = parsed.get(i).unwrap();
        assert_eq!(got, *v);
        // In place: the value points into the input.
        assert!(expected.as_ptr_range().contains(&got.as_ptr()) || got.is_empty());
    }
    assert_eq!(parsed.get(values.len()), None);
    assert_eq!(parsed.get(usize::MAX), None);
    assert_eq!(parsed.first(), values.first().copied());
    assert_eq!(parsed.last(), values.last().copied());
    assert_eq!(parsed, owned);
    assert_eq!(*parsed, values[..]);
}

#[test]
fn byte_format_of_each_width() {
    round_trip::<Index16>(&["ab", "", "ü"], &[3, 0, 2, 0, 2, 0, 4, 0, b'a', b'b', 0xC3, 0xBC]);
    round_trip::<Index8>(&["ab", "", "ü"], &[3, 2, 2, 4, b'a', b'b', 0xC3, 0xBC]);
    round_trip::<Index32>(&["x"], &[1, 0, 0, 0, 1, 0, 0, 0, b'x']);
    round_trip::<Index8>(&[], &[0]);
    round_trip::<Index16>(&[], &[0, 0]);
    round_trip::<Index32>(&[], &[0, 0, 0, 0]);
    round_trip::<Index8>(&[""], &[1, 0]);
    round_trip::<Index8>(&["", ""], &[2, 0, 0]);
    round_trip::<Index16>(&["", "z"], &[2, 0, 0, 0, 1, 0, b'z']);
}

#[test]
fn refuses_non_canonical_bytes() {
    let cases: [(&str, &[u8]); 11] = [
        ("no count", &[]),
        ("count alone", &[1]),
        ("count of zero, then data", &[0, 0]),
        ("truncated index", &[2, 1]),
        ("offset past the data", &[1, 2, b'a']),
        ("offsets going backwards", &[2, 2, 1, b'a', b'b']),
        ("data past the last value", &[1, 1, b'a', b'b']),
        ("data with no value", &[1, 0, b'a']),
        ("invalid UTF-8 value", &[1, 1, 0xFF]),
        ("value split inside a character", &[2, 1, 2, 0xC3, 0xBC]),
        ("huge count", &[0xFF, 0, 0]),
    ];
    for (what, bytes) in cases {
        assert!(
            VarTesselSlice::<str, Index8>::parse_bytes(bytes).is_err(),
            "{what}: {bytes:?}"
        );
    }
    assert_eq!(
        VarTesselSlice::<str, Index8>::parse_bytes(&[1, 2, b'a']),
        Err(UleError::parse::<VarTesselSlice<str, Index8>>())
    );
    // A value's own error is passed on unchanged.
    assert_eq!(
        VarTesselSlice::<str, Index8>::parse_bytes(&[1, 1, 0xFF]),
        Err(UleError::parse::<str>())
    );
    assert!(VarTesselSlice::<str, Index32>::parse_bytes(&[0xFF, 0xFF, 0xFF, 0xFF]).is_err());
    // The same bytes mean different runs with different widths.
    assert!(VarTesselSlice::<str, Index16>::parse_bytes(&[3, 2, 2, 4, b'a', b'b', 0xC3, 0xBC]).is_err());
}

#[test]
fn other_element_types_and_nesting() {
    let bytes: VarTessel<[u8]> = VarTessel::from_elements(&[&[1u8, 2][..], &[], &[3]]);
    assert_eq!(bytes.get(0), Some(&[1u8, 2][..]));
    assert_eq!(bytes.get(1), Some(&[][..]));
    assert_eq!(format!("{bytes:?}"), "VarTessel([[1, 2], [], [3]])");

    let numbers: VarTessel<TesselSlice<u16>> = VarTessel::from_elements(&[vec![1u16, 0xFFFF], vec![]]);
    assert_eq!(numbers.get(0).unwrap().to_vec(), [1, 0xFFFF]);
    assert!(numbers.get(1).unwrap().is_empty());
    // A value of odd length is not a whole number of `u16`.
    assert!(VarTesselSlice::<TesselSlice<u16>>::parse_bytes(&[1, 0, 1, 0, 7]).is_err());

    let inner: Vec<Vec<&str>> = vec![vec!["a", "bc"], vec![], vec![""]];
    let nested: VarTessel<VarTesselSlice<str, Index8>> = VarTessel::from_elements(&inner);
    let parsed = VarTessel::<VarTesselSlice<str, Index8>>::parse_bytes(nested.as_bytes()).unwrap();
    assert_eq!(parsed.len(), 3);
    assert_eq!(parsed.get(0).unwrap().get(1), Some("bc"));
    assert!(parsed.get(1).unwrap().is_empty());
    assert_eq!(parsed.get(2).unwrap().get(0), Some(""));
    assert_eq!(format!("{parsed:?}"), r#"VarTessel([["a", "bc"], [], [""]])"#);
    let mut corrupt = nested.as_bytes().to_vec();
    let last = corrupt.len() - 2;
    corrupt[last] = 5; // the inner run's only offset now points past its data
    assert!(VarTesselSlice::<VarTesselSlice<str, Index8>>::parse_bytes(&corrupt).is_err());
}

#[test]
fn encoders_of_element_lists() {
    let strings = vec![String::from("x"), String::from("yz")];
    let expected = [2u8, 0, 1, 0, 3, 0, b'x', b'y', b'z'];
    let check = |e: &dyn Fn(&mut [u8]) -> usize| {
        let mut dst = vec![0; expected.len()];
        assert_eq!(e(&mut dst), expected.len());
        assert_eq!(dst, expected);
    };
    check(&|dst| {
        EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_write(&strings, dst);
        EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_len(&strings)
    });
    check(&|dst| {
        EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_write(&strings[..], dst);
        EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_len(&strings[..])
    });
    check(&|dst| {
        let r: &[String] = &strings;
        EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_write(&r, dst);
        EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_len(&r)
    });
    let joined = EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_as_slices(&strings, |slices| slices.concat());
    assert_eq!(joined, expected);
    let boxed: Box<VarTesselSlice<str>> = crate::ule::encode_varule_to_box(&strings);
    assert_eq!(boxed.as_bytes(), expected);
    let owned = VarTessel::<str>::from_elements(&strings);
    let again: Box<VarTesselSlice<str>> = crate::ule::encode_varule_to_box(&owned);
    assert_eq!(again, boxed);
    let empty: Box<VarTesselSlice<str>> = crate::ule::encode_varule_to_box(&Vec::<String>::new());
    assert_eq!(empty.as_bytes(), [0, 0]);

    let tessel: Box<TesselSlice<u32>> = crate::ule::encode_varule_to_box(&vec![1u32, 0x0A0B_0C0D]);
    assert_eq!(tessel.as_bytes(), [1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A]);
    let tessel: Box<TesselSlice<char>> = crate::ule::encode_varule_to_box(&['a', 'é'][..]);
    assert_eq!(tessel.to_vec(), ['a', 'é']);
}

#[test]
#[should_panic(expected = "wrong destination length")]
fn encoder_refuses_a_wrong_destination() {
    let mut dst = [0u8; 3];
    EncodeAsVarULE::<VarTesselSlice<str>>::encode_var_ule_write(&["ab"][..], &mut dst);
}

#[test]
fn ownership() {
    let owned: VarTessel<str> = VarTessel::from_elements(&["a", "b"]);
    assert!(owned.is_owned());
    assert!(owned.as_maybe_borrowed().is_none());
    let bytes = owned.as_bytes().to_vec();
    let borrowed = VarTessel::<str>::parse_bytes(&bytes).unwrap();
    assert_eq!(borrowed.as_maybe_borrowed().map(VarTesselSlice::len), Some(2));
    let clone = borrowed.clone();
    assert_eq!(clone.as_bytes().as_ptr(), bytes.as_ptr());
    let copy = owned.clone();
    assert!(copy.is_owned());
    assert_ne!(copy.as_bytes().as_ptr(), owned.as_bytes().as_ptr());
    let kept: VarTessel<'static, str> = borrowed.to_owned();
    assert!(kept.is_owned());
    let kept2: VarTessel<'static, str> = borrowed.into_owned();
    drop(bytes);
    assert_eq!(kept, kept2);
    assert_eq!(kept.into_boxed().get(1), Some("b"));
    let from_box: VarTessel<str> = VarTessel::from(owned.as_slice().to_boxed());
    assert_eq!(from_box, owned);
    assert_eq!(owned.as_slice().as_var_tessel(), owned);
    assert_eq!(owned.as_slice().to_vec(), [Box::from("a"), Box::from("b")]);
}

#[test]
fn empty_and_default() {
    let empty: VarTessel<str> = VarTessel::default();
    assert!(empty.is_empty());
    assert!(!empty.is_owned());
    assert_eq!(empty.len(), 0);
    assert_eq!(empty.get(0), None);
    assert_eq!(empty.first(), None);
    assert_eq!(empty.last(), None);
    assert_eq!(empty.iter().next(), None);
    let slice: &VarTesselSlice<[u8], Index8> = Default::default();
    assert_eq!(slice.as_bytes(), [0]);
    assert_eq!(VarTesselSlice::<str, Index32>::new_empty().as_bytes(), [0; 4]);
    assert_eq!(slice, VarTesselSlice::new_empty());
    assert_eq!(empty, VarTessel::<str>::from_elements::<&str>(&[]));
}

#[test]
fn comparisons_hashing_and_debug() {
    let make = |v: &[&str]| VarTessel::<str>::from_elements(v);
    let cases: [(&[&str], &[&str], Ordering); 6] = [
        (&[], &[], Ordering::Equal),
        (&[], &[""], Ordering::Less),
        (&["a"], &["a", ""], Ordering::Less),
        (&["b"], &["a", "z"], Ordering::Greater),
        (&["ab"], &["a", "b"], Ordering::Greater),
        (&["a", "b"], &["a", "b"], Ordering::Equal),
    ];
    for (a, b, ordering) in cases {
        let (x, y) = (make(a), make(b));
        assert_eq!(x.cmp(&y), ordering, "{a:?} vs {b:?}");
        assert_eq!(x.cmp(&y), a.cmp(b), "same as slices: {a:?} vs {b:?}");
        assert_eq!(x.partial_cmp(&y), Some(ordering));
        assert_eq!(x == y, ordering == Ordering::Equal);
        assert_eq!(hash_of(&x) == hash_of(&y), ordering == Ordering::Equal);
    }
    let x = make(&["a", "b"]);
    let bytes = x.as_bytes().to_vec();
    let y = VarTessel::<str>::parse_bytes(&bytes).unwrap();
    assert_eq!(hash_of(&x), hash_of(&y));
    // `Borrow<VarTesselSlice>` needs the container and the slice to hash alike.
    assert_eq!(hash_of(&x), hash_of(&*x));
    assert_eq!(format!("{x:?}"), r#"VarTessel(["a", "b"])"#);
    assert_eq!(format!("{:?}", &*x), r#"["a", "b"]"#);
    assert!(format!("{:?}", x.iter()).contains("remaining: 2"));

    // Comparison is by value: NaN elements are not equal to themselves.
    let floats: VarTessel<TesselSlice<f32>> = VarTessel::from_elements(&[vec![f32::NAN]]);
    assert_ne!(floats, floats.clone());
}

#[test]
fn iteration() {
    let v: VarTessel<str, Index32> = VarTessel::from_elements(&["a", "bb", "ccc"]);
    let mut iter = v.iter();
    assert_eq!(iter.size_hint(), (3, Some(3)));
    assert_eq!(iter.next(), Some("a"));
    assert_eq!(iter.clone().collect::<String>(), "bbccc");
    assert_eq!(iter.next(), Some("bb"));
    assert_eq!(iter.next(), Some("ccc"));
    assert_eq!(iter.next(), None);
    assert_eq!(iter.next(), None);
    let mut total = 0;
    for s in &v {
        total += s.len();
    }
    for s in &*v {
        total += s.len();
    }
    assert_eq!(total, 12);
}

#[test]
fn to_boxed_keeps_the_bytes() {
    let v: VarTessel<str> = VarTessel::from_elements(&["q", "r"]);
    let boxed = v.as_slice().to_boxed();
    assert_eq!(boxed.as_bytes(), v.as_bytes());
    let cloned = boxed.clone();
    assert_eq!(cloned, boxed);
    assert_eq!(<VarTesselSlice<str> as VarULE>::as_bytes(&cloned), v.as_bytes());
}
