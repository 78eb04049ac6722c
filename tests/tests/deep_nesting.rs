//! Field types nested in thousands of parentheses, `((((bool))))`, written by `build.rs`.
#![deny(warnings)]

use tessel::ule::{AsULE, UleError, ULE};

#[allow(unused_parens)]
mod deep {
    include!(concat!(env!("OUT_DIR"), "/deep.rs"));
}

use deep::{DeepPair, DeepPairULE, DeepULE, DEPTH};

// The depth that the issue asks for; `TESSEL_TEST_DEPTH` may raise it.
const _: () = assert!(DEPTH >= 5000);

#[test]
fn derive_ule_validates_a_deeply_nested_field() {
    assert_eq!(DeepULE::validate_bytes(&[1, 9, 0, 255]), Ok(()));
    assert_eq!(DeepULE::validate_bytes(&[1, 9, 2, 255]), Err(UleError::parse::<bool>()));
    assert_eq!(DeepULE::validate_bytes(&[1, 9, 0]), Err(UleError::length::<DeepULE>(3)));
    let parsed = DeepULE::parse_slice(&[1, 9]).unwrap();
    assert_eq!((parsed[0].flag, parsed[0].byte), (true, 9));
}

#[test]
fn make_ule_round_trips_a_deeply_nested_field() {
    let value = DeepPair {
        flag: true,
        wide: 0x0102_0304,
    };
    let twin: DeepPairULE = value.to_unaligned();
    assert_eq!(DeepPairULE::slice_as_bytes(&[twin]), [1, 4, 3, 2, 1]);
    assert_eq!(DeepPair::from_unaligned(twin), value);
    assert_eq!(
        DeepPairULE::validate_bytes(&[3, 0, 0, 0, 0]),
        Err(UleError::parse::<bool>())
    );
    let smaller = DeepPair { flag: true, wide: 1 }.to_unaligned();
    assert!(smaller < twin);
}
