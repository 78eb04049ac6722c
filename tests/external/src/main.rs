//! A user's crate: one record type with every kind of unsized field, stored in a table,
//! read in place, and sent through serde.
#![deny(warnings)]

use serde::{Deserialize, Serialize};
use std::borrow::Cow;
use tessel::ule::{encode_varule_to_box, VarULE};
use tessel::{make_varule, Tessel, VarTessel, VarTesselCow};

#[make_varule(TagULE)]
#[tessel::derive(Debug, Serialize, Deserialize)]
#[derive(Debug, Clone, PartialEq, Eq, PartialOrd, Ord, Serialize, Deserialize)]
pub struct Tag<'a> {
    pub weight: u8,
    #[serde(borrow)]
    pub label: Cow<'a, str>,
}

/// Every borrowing kind.
#[make_varule(RecordULE)]
#[tessel::derive(Debug, Hash, Serialize, Deserialize)]
#[tessel::format(tessel::vecs::Index32)]
#[derive(Debug, Clone, PartialEq, Eq, PartialOrd, Ord, Serialize, Deserialize)]
pub struct Record<'a> {
    pub id: u64,
    #[serde(borrow)]
    pub name: Cow<'a, str>,
    pub bytes: Cow<'a, [u8]>,
    pub cow_str: VarTesselCow<'a, str>,
    pub cow_bytes: VarTesselCow<'a, [u8]>,
    pub numbers: Tessel<'a, i32>,
    pub words: VarTessel<'a, str>,
    pub note: &'a str,
    #[serde(skip)]
    pub raw: &'a [u8],
    #[tessel::varule(TagULE)]
    #[serde(borrow)]
    pub tag: Tag<'a>,
    pub active: bool,
}

/// Every owning kind, in a tuple struct.
#[make_varule(OwnedULE)]
#[tessel::skip_derive(Ord)]
#[derive(Debug, PartialEq)]
pub struct Owned(pub char, pub String, pub Vec<u8>, pub Box<str>, pub Box<[u8]>);

fn record(id: u64, name: &str) -> Record<'_> {
    Record {
        id,
        name: Cow::Borrowed(name),
        bytes: Cow::Owned(vec![1, 2, 3]),
        cow_str: VarTesselCow::from("cow"),
        cow_bytes: VarTesselCow::from(&[4u8][..]),
        numbers: Tessel::from_slice(&[-1, 0, 1]),
        words: VarTessel::from_elements(&["one", "two"]),
        note: "note",
        raw: &[9],
        tag: Tag {
            weight: 3,
            label: Cow::Borrowed("tag"),
        },
        active: true,
    }
}

fn main() {
    let records = [record(1, "first"), record(2, "second")];
    let table: VarTessel<'_, RecordULE> = VarTessel::from_elements(&records);
    let bytes = table.as_bytes().to_vec();
    let read: VarTessel<'_, RecordULE> = VarTessel::parse_bytes(&bytes).expect("valid table");
    for (twin, original) in read.as_slice().iter().zip(&records) {
        let back = Record::from(twin);
        assert_eq!(&back, original);
        let range = bytes.as_ptr_range();
        assert!(range.contains(&back.name.as_ptr()), "the name is read in place");
        assert_eq!(format!("{twin:?}"), format!("{original:?}"));
    }

    let twin = encode_varule_to_box(&records[0]);
    let json = serde_json::to_string(&*twin).unwrap();
    assert_eq!(json, serde_json::to_string(&records[0]).unwrap());
    let from_json: Box<RecordULE> = serde_json::from_str(&json).unwrap();
    let back = Record::from(&*from_json);
    assert_eq!(
        (&back.name, back.numbers.to_vec(), back.words.len()),
        (&records[0].name, vec![-1, 0, 1], 2)
    );
    let binary = postcard::to_allocvec(&*twin).unwrap();
    let borrowed: &RecordULE = postcard::from_bytes(&binary).unwrap();
    assert_eq!(borrowed, &*twin);

    let owned: Box<OwnedULE> = encode_varule_to_box(&Owned('o', "s".into(), vec![1], "b".into(), vec![2].into()));
    assert_eq!((owned.field_1(), owned.field_4()), ("s", &[2u8][..]));
    assert!(RecordULE::parse_bytes(&twin.as_bytes()[..3]).is_err());
    println!("external crate: ok");
}
