//! `TesselSlice` and `Tessel`.

use super::hash_of;
use crate::ule::{AsULE, LeBytes, UleError, VarULE};
use crate::{Tessel, TesselSlice};
use alloc::boxed::Box;
use alloc::vec;
use alloc::vec::Vec;
use std::format;

#[test]
fn slice_accessors() {
    let bytes = [1u8, 0, 0xFE, 0xFF, 0x00, 0x80];
    let slice = TesselSlice::<i16>::parse_bytes(&bytes).unwrap();
    assert_eq!(slice.len(), 3);
    assert!(!slice.is_empty());
    assert_eq!(slice.get(0), Some(1));
    assert_eq!(slice.get(1), Some(-2));
    assert_eq!(slice.get(2), Some(i16::MIN));
    assert_eq!(slice.get(3), None);
    assert_eq!(slice.get(usize::MAX), None);
    assert_eq!(slice.first(), Some(1));
    assert_eq!(slice.last(), Some(i16::MIN));
    assert_eq!(slice.as_bytes(), &bytes);
    assert_eq!(slice.as_bytes().as_ptr(), bytes.as_ptr());
    assert_eq!(slice.as_ule_slice()[1], (-2i16).to_unaligned());
    assert_eq!(slice.to_vec(), [1, -2, i16::MIN]);
    assert_eq!(slice, &[1, -2, i16::MIN][..]);
    assert_eq!(format!("{slice:?}"), "[1, -2, -32768]");
}

#[test]
fn slice_iteration() {
    let tessel: Tessel<u64> = (1..=5).collect();
    let mut iter = tessel.iter();
    assert_eq!(iter.len(), 5);
    assert_eq!(iter.size_hint(), (5, Some(5)));
    assert_eq!(iter.next(), Some(1));
    assert_eq!(iter.next_back(), Some(5));
    assert_eq!(iter.nth(1), Some(3));
    assert_eq!(iter.clone().collect::<Vec<_>>(), [4]);
    assert_eq!(iter.next(), Some(4));
    assert_eq!(iter.next(), None);
    assert_eq!(iter.next(), None);
    assert_eq!(tessel.iter().rev().collect::<Vec<_>>(), [5, 4, 3, 2, 1]);
    let mut total = 0;
    for x in &*tessel {
        total += x;
    }
    for x in &tessel {
        total += x;
    }
    assert_eq!(total, 30);
    assert!(format!("{:?}", tessel.iter()).contains("remaining: 5"));
}

#[test]
fn empty_slices() {
    let empty = TesselSlice::<u32>::new_empty();
    assert!(empty.is_empty());
    assert_eq!(empty.len(), 0);
    assert_eq!(empty.get(0), None);
    assert_eq!(empty.first(), None);
    assert_eq!(empty.iter().next(), None);
    assert_eq!(empty.as_bytes(), &[] as &[u8]);
    let default: &TesselSlice<u32> = Default::default();
    assert_eq!(default, empty);
    assert_eq!(TesselSlice::<u32>::parse_bytes(&[]).unwrap(), empty);
    let tessel: Tessel<u32> = Tessel::new();
    assert!(tessel.is_empty());
    assert!(!tessel.is_owned());
    assert_eq!(Tessel::<u32>::default(), tessel);
    assert_eq!(empty.to_boxed().len(), 0);
}

#[test]
fn slice_parse_errors() {
    assert_eq!(
        TesselSlice::<u32>::parse_bytes(&[0; 6]),
        Err(UleError::length::<LeBytes<4>>(6))
    );
    assert!(TesselSlice::<bool>::parse_bytes(&[0, 1, 2]).is_err());
    assert!(TesselSlice::<char>::parse_bytes(&[0, 0xDC, 0]).is_err());
    assert!(Tessel::<[bool; 2]>::parse_bytes(&[0, 1, 1]).is_err());
}

#[test]
fn slice_boxes() {
    let ule: Box<[LeBytes<2>]> = vec![7u16.to_unaligned(), 8u16.to_unaligned()].into();
    let boxed = TesselSlice::<u16>::from_boxed_ule_slice(ule);
    assert_eq!(boxed.to_vec(), [7, 8]);
    let copy = boxed.to_boxed();
    assert_eq!(copy, boxed);
    assert_ne!(copy.as_bytes().as_ptr(), boxed.as_bytes().as_ptr());
}

#[test]
fn tessel_from_slice_and_parse() {
    let values = [0u32, 1, u32::MAX, 0x1234_5678];
    let owned = Tessel::from_slice(&values);
    assert!(owned.is_owned());
    assert_eq!(owned.len(), 4);
    assert_eq!(owned.get(3), Some(0x1234_5678));
    assert_eq!(
        owned.as_bytes(),
        &[0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12]
    );
    let bytes: Vec<u8> = owned.as_bytes().to_vec();
    let borrowed = Tessel::<u32>::parse_bytes(&bytes).unwrap();
    assert!(!borrowed.is_owned());
    assert_eq!(borrowed.as_bytes().as_ptr(), bytes.as_ptr());
    assert_eq!(borrowed, owned);
    assert_eq!(borrowed, &values[..]);
    assert_eq!(borrowed, values[..]);
    assert_eq!(borrowed.as_maybe_borrowed().map(TesselSlice::len), Some(4));
    assert!(owned.as_maybe_borrowed().is_none());
    assert_eq!(format!("{borrowed:?}"), "Tessel([0, 1, 4294967295, 305419896])");
    assert_eq!(
        Tessel::<u32>::parse_bytes(&bytes[1..]).unwrap_err(),
        UleError::length::<LeBytes<4>>(15)
    );
}

#[test]
fn tessel_ownership() {
    let bytes = [1u8, 0, 2, 0];
    let borrowed = Tessel::<u16>::parse_bytes(&bytes).unwrap();
    let clone = borrowed.clone();
    assert!(!clone.is_owned());
    assert_eq!(clone.as_bytes().as_ptr(), bytes.as_ptr());

    let mut grown = borrowed.clone();
    grown.push(3);
    assert!(grown.is_owned());
    assert_eq!(grown.to_vec(), [1, 2, 3]);
    assert_eq!(borrowed.to_vec(), [1, 2]);
    grown.extend([4, 5]);
    assert_eq!(grown.len(), 5);
    let grown_clone = grown.clone();
    assert!(grown_clone.is_owned());
    assert_eq!(grown_clone, grown);

    let owned: Tessel<'static, u16> = borrowed.into_owned();
    assert!(owned.is_owned());
    assert_eq!(owned.to_vec(), [1, 2]);
    assert_eq!(owned.into_ule_vec(), vec![1u16.to_unaligned(), 2u16.to_unaligned()]);

    let mut t = Tessel::<u16>::new_borrowed(TesselSlice::<u16>::parse_bytes(&bytes).unwrap().as_ule_slice());
    t.to_mut_ule_vec()[0] = 9u16.to_unaligned();
    assert_eq!(t.to_vec(), [9, 2]);
    assert_eq!(bytes, [1, 0, 2, 0]);

    let from_vec: Tessel<char> = Tessel::from(vec!['x', 'y']);
    assert_eq!(from_vec.to_vec(), ['x', 'y']);
    let slice: &TesselSlice<char> = &from_vec;
    let view: Tessel<char> = Tessel::from(slice);
    assert!(!view.is_owned());
    assert_eq!(view, from_vec);
    assert_eq!(slice.as_tessel(), from_vec);
}

#[test]
fn tessel_comparisons_and_hashing() {
    let a: Tessel<i32> = Tessel::from_slice(&[-1, 5]);
    let b: Tessel<i32> = Tessel::from_slice(&[0]);
    let bytes = a.as_bytes().to_vec();
    let a_borrowed = Tessel::<i32>::parse_bytes(&bytes).unwrap();
    // Ordering is that of the values (-1 < 0), not of the little-endian bytes.
    assert!(a < b);
    assert!(a_borrowed < b);
    assert_eq!(a.cmp(&a_borrowed), core::cmp::Ordering::Equal);
    assert_eq!(hash_of(&a), hash_of(&a_borrowed));
    // `Borrow<TesselSlice<T>>` requires the same hash for the container and the slice.
    assert_eq!(hash_of(&a), hash_of(&*a));
    assert_ne!(hash_of(&a), hash_of(&b));

    let floats: Tessel<f32> = Tessel::from_slice(&[f32::NAN]);
    assert_ne!(floats, floats.clone());
    assert_eq!(floats.partial_cmp(&floats.clone()), None);
}

#[test]
fn tessel_of_arrays_and_bools() {
    let t: Tessel<[u16; 2]> = Tessel::from_slice(&[[1, 2], [3, 4]]);
    assert_eq!(t.as_bytes(), &[1, 0, 2, 0, 3, 0, 4, 0]);
    assert_eq!(t.get(1), Some([3, 4]));
    let bools = Tessel::<bool>::parse_bytes(&[1, 0, 1]).unwrap();
    assert_eq!(bools.to_vec(), [true, false, true]);
}
