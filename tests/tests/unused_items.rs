//! Types that nothing uses: the user silences `dead_code` on their own items, and the
//! generated items must then add no warning of their own.
#![deny(warnings)]

use std::borrow::Cow;
use tessel::make_ule;
use tessel::ule::{VarULE, ULE};

#[make_ule(UnusedULE)]
#[tessel::derive(Debug, Hash)]
#[allow(dead_code)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Unused {
    a: u8,
    b: u16,
}

#[make_ule(UnusedTupleULE)]
#[allow(dead_code)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord)]
struct UnusedTuple(char);

#[make_ule(UnusedEnumULE)]
#[tessel::derive(Debug, Hash)]
#[allow(dead_code)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
enum UnusedEnum {
    A = 0,
    B = 1,
}

#[derive(ULE, Copy, Clone)]
#[repr(C, packed)]
#[allow(dead_code)]
struct UnusedUle {
    a: u8,
    b: bool,
}

#[derive(VarULE)]
#[repr(C, packed)]
#[allow(dead_code)]
struct UnusedVarUle {
    a: u8,
    b: str,
}

#[tessel::make_varule(UnusedRecordULE)]
#[tessel::derive(Debug, Hash, Serialize, Deserialize)]
#[allow(dead_code)]
#[derive(PartialEq, Eq, PartialOrd, Ord, Debug, serde::Serialize, serde::Deserialize)]
struct UnusedRecord<'a> {
    a: u8,
    #[serde(borrow)]
    b: Cow<'a, str>,
    c: &'a [u8],
}

#[tessel::make_varule(UnusedOwnedULE)]
#[tessel::skip_derive(Ord)]
#[allow(dead_code)]
struct UnusedOwned(u32, String, Vec<u8>);

#[test]
fn compiles_without_warnings() {}
