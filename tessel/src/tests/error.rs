//! `UleError`.

use crate::ule::{LeBytes, UleError, VarULE, ULE};
use crate::TesselSlice;
use std::string::ToString;

#[test]
fn display_names_the_type() {
    assert_eq!(
        UleError::length::<LeBytes<4>>(5).to_string(),
        "Invalid length 5 for slice of type tessel::ule::LeBytes<4>"
    );
    assert_eq!(
        UleError::parse::<bool>().to_string(),
        "Could not parse bytes to type bool"
    );
    assert_eq!(
        UleError::parse::<str>().to_string(),
        "Could not parse bytes to type str"
    );
    assert_eq!(
        UleError::length::<[u8]>(3).to_string(),
        "Invalid length 3 for slice of type [u8]"
    );
}

#[test]
fn errors_from_validation() {
    let e = <str as VarULE>::parse_bytes(b"\xFF").unwrap_err();
    assert_eq!(e, UleError::parse::<str>());
    assert_eq!(e.type_name(), "str");
    let e = <TesselSlice<u16> as VarULE>::parse_bytes(&[1, 2, 3]).unwrap_err();
    assert_eq!(e, UleError::length::<LeBytes<2>>(3));
    assert_eq!(
        e.to_string(),
        "Invalid length 3 for slice of type tessel::ule::LeBytes<2>"
    );
    assert!(matches!(e, UleError::InvalidLength { len: 3, .. }));
    let e = bool::parse_slice(&[7]).unwrap_err();
    assert!(matches!(e, UleError::ParseError { ty: "bool" }));
}

#[test]
fn is_a_copyable_std_error() {
    let e = UleError::parse::<u8>();
    let copy = e;
    assert_eq!(copy, e);
    #[allow(clippy::clone_on_copy)]
    let clone = e.clone();
    assert_eq!(clone, e);
    assert_ne!(UleError::length::<u8>(1), UleError::length::<u8>(2));
    assert_ne!(UleError::length::<u8>(1), UleError::length::<i8>(1));
    let boxed: std::boxed::Box<dyn core::error::Error> = std::boxed::Box::new(e);
    assert_eq!(boxed.to_string(), "Could not parse bytes to type u8");
    assert!(std::format!("{e:?}").contains("ParseError"));
}
