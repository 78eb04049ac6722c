//! The impls that `#[make_varule]` gives the twin by default and on request: ordering as
//! the values', equality and hashing by bytes, `Debug` as the value's, `ToOwned`, the map
//! impl, and serde in human-readable and binary formats.
#![deny(warnings)]

use std::borrow::Cow;
use std::collections::hash_map::DefaultHasher;
use std::hash::{Hash, Hasher};
use tessel::maps::TesselMapKV;
use tessel::ule::{encode_varule_to_box, VarULE};
use tessel::{make_varule, VarTessel};

/// Ordered by `rank` only, so that values with different bytes can compare equal.
#[make_varule(EntryULE)]
#[tessel::derive(Debug, Hash, Serialize, Deserialize)]
#[derive(Debug, Clone, serde::Serialize, serde::Deserialize)]
pub struct Entry<'a> {
    pub rank: u16,
    #[serde(borrow)]
    pub name: Cow<'a, str>,
    pub tags: Cow<'a, [u8]>,
}

impl PartialEq for Entry<'_> {
    fn eq(&self, other: &Self) -> bool {
        self.rank == other.rank
    }
}
impl Eq for Entry<'_> {}
impl PartialOrd for Entry<'_> {
    fn partial_cmp(&self, other: &Self) -> Option<std::cmp::Ordering> {
        Some(self.cmp(other))
    }
}
impl Ord for Entry<'_> {
    fn cmp(&self, other: &Self) -> std::cmp::Ordering {
        self.rank.cmp(&other.rank)
    }
}

/// Nothing but the equality impls.
#[make_varule(BareULE)]
#[tessel::skip_derive(Ord, ToOwned, TesselMapKV, From)]
pub struct Bare<'a> {
    pub text: &'a str,
}

/// With an owning field the twin cannot be turned back, so ordering is skipped.
#[make_varule(NameULE)]
#[tessel::skip_derive(Ord)]
#[tessel::derive(Hash)]
pub struct Name {
    pub name: String,
}

fn entry(rank: u16, name: &str) -> Box<EntryULE> {
    encode_varule_to_box(&Entry {
        rank,
        name: Cow::Borrowed(name),
        tags: Cow::Borrowed(&[1, 2]),
    })
}

fn hash_of<T: Hash + ?Sized>(value: &T) -> u64 {
    let mut h = DefaultHasher::new();
    value.hash(&mut h);
    h.finish()
}

#[test]
fn ordering_is_the_values_and_equality_the_bytes() {
    let (a, b, a_again, a_renamed) = (entry(1, "zz"), entry(2, "aa"), entry(1, "zz"), entry(1, "other"));
    assert!(*a < *b, "ordered by rank, not by name bytes");
    assert_eq!(a.cmp(&a_renamed), std::cmp::Ordering::Equal);
    assert_ne!(*a, *a_renamed, "equal ranks, different bytes");
    assert_eq!(*a, *a_again);
    assert_eq!(a.partial_cmp(&b), Some(std::cmp::Ordering::Less));
    let mut sorted = [entry(3, "c"), entry(1, "a"), entry(2, "b")];
    sorted.sort();
    assert_eq!(
        sorted.iter().map(|e| { e.rank }.as_unsigned_int()).collect::<Vec<_>>(),
        [1, 2, 3]
    );
}

#[test]
fn hashing_follows_the_bytes() {
    assert_eq!(hash_of(&*entry(1, "x")), hash_of(&*entry(1, "x")));
    assert_ne!(hash_of(&*entry(1, "x")), hash_of(&*entry(1, "y")));
    let n: Box<NameULE> = encode_varule_to_box(&Name { name: "n".into() });
    let mut h = DefaultHasher::new();
    h.write(n.as_bytes());
    assert_eq!(hash_of(&*n), h.finish());
}

#[test]
fn debug_prints_the_value() {
    let value = Entry {
        rank: 4,
        name: "four".into(),
        tags: Cow::Borrowed(&[4]),
    };
    let twin: Box<EntryULE> = encode_varule_to_box(&value);
    assert_eq!(format!("{:?}", &*twin), format!("{value:?}"));
    assert_eq!(format!("{:#?}", &*twin), format!("{value:#?}"));
}

#[test]
fn to_owned_copies_the_bytes() {
    let twin = entry(9, "owned");
    let owned: Box<EntryULE> = (*twin).to_owned();
    assert_eq!(owned.as_bytes(), twin.as_bytes());
    assert_ne!(owned.as_bytes().as_ptr(), twin.as_bytes().as_ptr());
    let cow: Cow<'_, EntryULE> = Cow::Borrowed(&*twin);
    assert_eq!(cow.into_owned().as_bytes(), twin.as_bytes());
}

#[test]
fn map_types_name_the_containers_of_twins() {
    #[allow(clippy::extra_unused_type_parameters)] // `K` is what the call checks
    fn container<'a, K: TesselMapKV<'a, Container = C> + ?Sized, C>(c: C) -> C {
        c
    }
    let table = container::<EntryULE, VarTessel<'_, EntryULE>>(VarTessel::from_elements(&[Entry {
        rank: 1,
        name: "a".into(),
        tags: Cow::Borrowed(&[]),
    }]));
    assert_eq!(table.as_slice().len(), 1);
}

#[test]
fn bare_twin_still_compares_by_bytes() {
    let a: Box<BareULE> = encode_varule_to_box(&Bare { text: "a" });
    let b: Box<BareULE> = encode_varule_to_box(&Bare { text: "b" });
    assert!(*a != *b && *a == *encode_varule_to_box::<_, BareULE>(&Bare { text: "a" }));
    assert_eq!(&a.text, "a");
}

// ---- serde ----------------------------------------------------------------

#[test]
fn human_readable_form_is_the_values() {
    let value = Entry {
        rank: 5,
        name: "five".into(),
        tags: Cow::Borrowed(&[5, 50]),
    };
    let twin: Box<EntryULE> = encode_varule_to_box(&value);
    let json = serde_json::to_string(&*twin).unwrap();
    assert_eq!(json, serde_json::to_string(&value).unwrap());
    assert_eq!(json, r#"{"rank":5,"name":"five","tags":[5,50]}"#);
    let back: Box<EntryULE> = serde_json::from_str(&json).unwrap();
    assert_eq!(back.as_bytes(), twin.as_bytes());
    // A borrowed twin needs the bytes, which a human-readable format does not give.
    let refused = serde_json::from_str::<&EntryULE>(&json).unwrap_err();
    assert!(
        refused
            .to_string()
            .contains("&EntryULE can only deserialize in zero-copy ways"),
        "{refused}"
    );
}

#[test]
fn binary_form_is_the_bytes_and_borrows() {
    let twin = entry(6, "six");
    let encoded = postcard::to_allocvec(&*twin).unwrap();
    // postcard writes a byte string as its length, then the bytes.
    assert_eq!(encoded[0] as usize, twin.as_bytes().len());
    assert_eq!(&encoded[1..], twin.as_bytes());

    let borrowed: &EntryULE = postcard::from_bytes(&encoded).unwrap();
    assert_eq!(borrowed.as_bytes(), twin.as_bytes());
    assert_eq!(borrowed.as_bytes().as_ptr(), encoded[1..].as_ptr(), "read in place");
    let boxed: Box<EntryULE> = postcard::from_bytes(&encoded).unwrap();
    assert_eq!(*boxed, *twin);

    // Bytes that are not a valid twin are refused, borrowed or boxed.
    let mut corrupt = encoded.clone();
    let name_at = 1 + 2 + 4; // length prefix, rank, the tail's index of two Index16 entries
    corrupt[name_at] = 0xff; // the name's first byte: invalid UTF-8
    assert!(postcard::from_bytes::<&EntryULE>(&corrupt).is_err());
    assert!(postcard::from_bytes::<Box<EntryULE>>(&corrupt).is_err());
    assert!(
        postcard::from_bytes::<&EntryULE>(&encoded[..encoded.len() - 1]).is_err(),
        "truncated"
    );
}
