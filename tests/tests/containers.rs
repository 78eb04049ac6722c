//! A user's struct that holds the runtime's containers derives the standard traits and
//! serde, and reads back from a binary format in place.
#![deny(warnings)]

/// A user's struct that holds the containers derives the standard traits.
#[derive(Debug, Clone, PartialEq, Eq, PartialOrd, Ord, Hash, Default, serde::Serialize, serde::Deserialize)]
struct Catalogue<'a> {
    #[serde(borrow)]
    ids: tessel::Tessel<'a, u32>,
    #[serde(borrow)]
    names: tessel::VarTessel<'a, str>,
    label: tessel::VarTesselCow<'a, str>,
    #[serde(borrow)]
    nested: tessel::VarTessel<'a, tessel::VarTesselSlice<[u8], tessel::vecs::Index8>, tessel::vecs::Index32>,
}

#[test]
fn containers_in_a_derived_struct() {
    let catalogue = Catalogue {
        ids: tessel::Tessel::from_slice(&[3, 1]),
        names: tessel::VarTessel::from_elements(&["x", "yz"]),
        label: tessel::VarTesselCow::from("cat"),
        nested: tessel::VarTessel::from_elements(&[vec![&[1u8][..], &[]]]),
    };
    assert_eq!(catalogue.clone(), catalogue);
    assert!(Catalogue::default() < catalogue);
    assert!(format!("{catalogue:?}").contains(r#"names: VarTessel(["x", "yz"])"#));

    let json = serde_json::to_string(&catalogue).unwrap();
    assert_eq!(
        json,
        r#"{"ids":[3,1],"names":["x","yz"],"label":"cat","nested":[[[1],[]]]}"#
    );
    let back: Catalogue = serde_json::from_str(&json).unwrap();
    assert_eq!(back, catalogue);

    let binary = postcard::to_allocvec(&catalogue).unwrap();
    let read: Catalogue = postcard::from_bytes(&binary).unwrap();
    assert_eq!(read, catalogue);
    assert!(binary.as_ptr_range().contains(&read.names.as_bytes().as_ptr()));
    assert!(binary.as_ptr_range().contains(&read.nested.as_bytes().as_ptr()));
}
