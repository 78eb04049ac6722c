//! Identifiers beyond ASCII in the user's item, which the generated code repeats in
//! new tokens (the twins' fields and getters, the field names in `Debug`).
#![deny(warnings)]

use std::borrow::Cow;
use tessel::ule::{encode_varule_to_box, AsULE, VarULE, ULE};

#[derive(ULE, Copy, Clone)]
#[repr(C, packed)]
struct Maß {
    größe: u8,
    länge: [u8; 2],
}

#[tessel::make_ule(PunktULE)]
#[tessel::derive(Debug)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Punkt {
    höhe: u16,
    straße: u8,
}

#[tessel::make_varule(StraßeULE)]
#[tessel::derive(Debug)]
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
struct Straße<'a> {
    nummer: u8,
    äußere: Cow<'a, str>,
    innere: Cow<'a, str>,
}

#[test]
fn derive_ule() {
    let maß = Maß::parse_slice(&[1, 2, 3]).unwrap()[0];
    assert_eq!((maß.größe, maß.länge), (1, [2, 3]));
}

#[test]
fn make_ule() {
    let punkt = Punkt { höhe: 0x0102, straße: 3 };
    let twin: PunktULE = punkt.to_unaligned();
    assert_eq!(PunktULE::slice_as_bytes(&[twin]), [2, 1, 3]);
    assert_eq!(format!("{twin:?}"), "Punkt { höhe: 258, straße: 3 }");
}

#[test]
fn make_varule() {
    let straße = Straße {
        nummer: 7,
        äußere: Cow::Borrowed("außen"),
        innere: Cow::Borrowed("innen"),
    };
    let twin: Box<StraßeULE> = encode_varule_to_box(&straße);
    assert_eq!((twin.nummer, twin.äußere(), twin.innere()), (7, "außen", "innen"));
    assert_eq!(Straße::from(&*twin), straße);
    assert!(StraßeULE::parse_bytes(twin.as_bytes()).is_ok());
}
