//! The code that `#[make_varule]` emits for a struct with two unsized fields, written out
//! by hand exactly as the macro writes it (same paths, same calls), so that the runtime
//! API it relies on is checked by the compiler and at run time before and apart from the
//! macro.
#![deny(warnings)]
// Generated code declares its constants after statements and names bindings as it does.
#![allow(clippy::items_after_statements, clippy::similar_names)]

use std::borrow::Cow;
use tessel::ule::VarULE;

#[derive(serde::Serialize, serde::Deserialize, Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Foo<'a> {
    pub a: u32,
    #[serde(borrow)]
    pub b: Cow<'a, str>,
    pub c: Cow<'a, [u8]>,
}

#[repr(C, packed)]
#[allow(missing_docs)]
pub struct FooULE {
    pub a: <u32 as tessel::ule::AsULE>::ULE,
    unsized_fields: tessel::ule::MultiFieldsULE<2usize, tessel::vecs::Index16>,
}

impl FooULE {
    #[doc = "Access the `VarULE` type behind the unsized `b` field"]
    #[must_use]
    pub fn b(&self) -> &str {
        unsafe { self.unsized_fields.get_field::<str>(0usize) }
    }
    #[doc = "Access the `VarULE` type behind the unsized `c` field"]
    #[must_use]
    pub fn c(&self) -> &[u8] {
        unsafe { self.unsized_fields.get_field::<[u8]>(1usize) }
    }
}

unsafe impl tessel::ule::EncodeAsVarULE<FooULE> for Foo<'_> {
    fn encode_var_ule_as_slices<R>(&self, cb: impl FnOnce(&[&[u8]]) -> R) -> R {
        let _ = cb;
        unreachable!("other two methods implemented")
    }
    fn encode_var_ule_len(&self) -> usize {
        ::core::mem::size_of::<<u32 as tessel::ule::AsULE>::ULE>()
            + tessel::ule::MultiFieldsULE::<2usize, tessel::vecs::Index16>::compute_encoded_len_for([
                <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.b),
                <[u8] as tessel::ule::EncodeAsVarULE<[u8]>>::encode_var_ule_len(&*self.c),
            ])
    }
    fn encode_var_ule_write(&self, dst: &mut [u8]) {
        debug_assert_eq!(self.encode_var_ule_len(), dst.len());
        const ZERO: usize = 0;
        const SIZE_0: usize = ::core::mem::size_of::<<u32 as tessel::ule::AsULE>::ULE>();
        const OFFSET_0: usize = ZERO + SIZE_0;
        let out = &mut dst[ZERO..ZERO + SIZE_0];
        let unaligned = tessel::ule::AsULE::to_unaligned(self.a);
        let unaligned_slice = &[unaligned];
        let src = <<u32 as tessel::ule::AsULE>::ULE as tessel::ule::ULE>::slice_as_bytes(unaligned_slice);
        out.copy_from_slice(src);
        let out = &mut dst[OFFSET_0..];
        let lengths = [
            <str as tessel::ule::EncodeAsVarULE<str>>::encode_var_ule_len(&*self.b),
            <[u8] as tessel::ule::EncodeAsVarULE<[u8]>>::encode_var_ule_len(&*self.c),
        ];
        let multi =
            tessel::ule::MultiFieldsULE::<2usize, tessel::vecs::Index16>::new_from_lengths_partially_initialized(
                lengths, out,
            );
        unsafe {
            multi.set_field_at::<str, str>(0usize, &*self.b);
            multi.set_field_at::<[u8], [u8]>(1usize, &*self.c);
        }
    }
}

impl<'a> tessel::__tessel_internal_reexport::TesselFrom<'a, FooULE> for Foo<'a> {
    fn tessel_from(other: &'a FooULE) -> Self {
        Self {
            a: <u32 as tessel::ule::AsULE>::from_unaligned(other.a),
            b: <Cow<'a, str> as tessel::__tessel_internal_reexport::TesselFrom<'a, str>>::tessel_from(other.b()),
            c: <Cow<'a, [u8]> as tessel::__tessel_internal_reexport::TesselFrom<'a, [u8]>>::tessel_from(other.c()),
        }
    }
}

impl<'a> From<&'a FooULE> for Foo<'a> {
    fn from(other: &'a FooULE) -> Self {
        <Self as tessel::__tessel_internal_reexport::TesselFrom<'a, FooULE>>::tessel_from(other)
    }
}

unsafe impl tessel::ule::VarULE for FooULE {
    #[inline]
    fn validate_bytes(bytes: &[u8]) -> Result<(), tessel::ule::UleError> {
        let Some(last_field_bytes) = bytes.get(4..) else {
            return Err(tessel::ule::UleError::parse::<Self>());
        };
        let multi = tessel::ule::MultiFieldsULE::<2usize, tessel::vecs::Index16>::parse_bytes(last_field_bytes)?;
        unsafe {
            multi.validate_field::<str>(0usize)?;
            multi.validate_field::<[u8]>(1usize)?;
        }
        Ok(())
    }
    #[inline]
    unsafe fn from_bytes_unchecked(bytes: &[u8]) -> &Self {
        let unsized_bytes = unsafe { bytes.get_unchecked(4..) };
        let unsized_ref = unsafe {
            <tessel::ule::MultiFieldsULE<2usize, tessel::vecs::Index16> as tessel::ule::VarULE>::from_bytes_unchecked(
                unsized_bytes,
            )
        };
        // The tail's metadata is its byte length.
        let metadata = core::mem::size_of_val(unsized_ref);
        let entire_struct_as_slice: *const [u8] = ::core::ptr::slice_from_raw_parts(bytes.as_ptr(), metadata);
        unsafe { &*(entire_struct_as_slice as *const Self) }
    }
}

impl core::cmp::PartialOrd for FooULE {
    fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> {
        Some(self.cmp(other))
    }
}
impl core::cmp::Ord for FooULE {
    fn cmp(&self, other: &Self) -> core::cmp::Ordering {
        let this = <Foo as tessel::__tessel_internal_reexport::TesselFrom<FooULE>>::tessel_from(self);
        let other = <Foo as tessel::__tessel_internal_reexport::TesselFrom<FooULE>>::tessel_from(other);
        <Foo as core::cmp::Ord>::cmp(&this, &other)
    }
}
impl core::cmp::PartialEq for FooULE {
    fn eq(&self, other: &Self) -> bool {
        <Self as tessel::ule::VarULE>::as_bytes(self) == <Self as tessel::ule::VarULE>::as_bytes(other)
    }
}
impl core::cmp::Eq for FooULE {}
impl<'a> tessel::maps::TesselMapKV<'a> for FooULE {
    type Container = tessel::VarTessel<'a, FooULE>;
    type Slice = tessel::VarTesselSlice<FooULE>;
    type GetType = FooULE;
    type OwnedType = tessel::__tessel_internal_reexport::boxed::Box<FooULE>;
}
impl tessel::__tessel_internal_reexport::serde::Serialize for FooULE {
    fn serialize<S>(&self, serializer: S) -> Result<S::Ok, S::Error>
    where
        S: tessel::__tessel_internal_reexport::serde::Serializer,
    {
        if serializer.is_human_readable() {
            let this = <Foo as tessel::__tessel_internal_reexport::TesselFrom<FooULE>>::tessel_from(self);
            <Foo as tessel::__tessel_internal_reexport::serde::Serialize>::serialize(&this, serializer)
        } else {
            serializer.serialize_bytes(tessel::ule::VarULE::as_bytes(self))
        }
    }
}
impl<'de> tessel::__tessel_internal_reexport::serde::Deserialize<'de>
    for tessel::__tessel_internal_reexport::boxed::Box<FooULE>
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: tessel::__tessel_internal_reexport::serde::Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            let this = <Foo as tessel::__tessel_internal_reexport::serde::Deserialize>::deserialize(deserializer)?;
            Ok(tessel::ule::encode_varule_to_box(&this))
        } else {
            let deserialized = <&FooULE>::deserialize(deserializer)?;
            Ok(tessel::ule::VarULE::to_boxed(deserialized))
        }
    }
}
impl<'a, 'de: 'a> tessel::__tessel_internal_reexport::serde::Deserialize<'de> for &'a FooULE {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: tessel::__tessel_internal_reexport::serde::Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            Err(tessel::__tessel_internal_reexport::serde::de::Error::custom(
                "&FooULE can only deserialize in zero-copy ways",
            ))
        } else {
            let bytes = <&[u8]>::deserialize(deserializer)?;
            <FooULE as tessel::ule::VarULE>::parse_bytes(bytes)
                .map_err(tessel::__tessel_internal_reexport::serde::de::Error::custom)
        }
    }
}
impl core::fmt::Debug for FooULE {
    fn fmt(&self, f: &mut core::fmt::Formatter) -> core::fmt::Result {
        let this = <Foo as tessel::__tessel_internal_reexport::TesselFrom<FooULE>>::tessel_from(self);
        <Foo as core::fmt::Debug>::fmt(&this, f)
    }
}
impl tessel::__tessel_internal_reexport::borrow::ToOwned for FooULE {
    type Owned = tessel::__tessel_internal_reexport::boxed::Box<Self>;
    fn to_owned(&self) -> Self::Owned {
        tessel::ule::encode_varule_to_box(self)
    }
}
impl core::hash::Hash for FooULE {
    fn hash<H>(&self, state: &mut H)
    where
        H: core::hash::Hasher,
    {
        state.write(<FooULE as tessel::ule::VarULE>::as_bytes(self));
    }
}

fn foo(a: u32, b: &'static str, c: &'static [u8]) -> Foo<'static> {
    Foo {
        a,
        b: Cow::Borrowed(b),
        c: Cow::Borrowed(c),
    }
}

#[test]
fn encodes_validates_and_borrows_back() {
    let value = foo(0x0102_0304, "hé", &[9, 8]);
    let boxed: Box<FooULE> = tessel::ule::encode_varule_to_box(&value);
    let bytes = boxed.as_bytes().to_vec();
    assert_eq!(bytes, [4, 3, 2, 1, 3, 0, 5, 0, b'h', 0xC3, 0xA9, 9, 8]);
    let twin = FooULE::parse_bytes(&bytes).unwrap();
    assert_eq!(twin.b(), "hé");
    assert_eq!(twin.c(), &[9, 8]);
    let back = Foo::from(twin);
    assert_eq!(back, value);
    // The unsized fields point into the bytes.
    assert!(matches!(back.b, Cow::Borrowed(s) if s.as_ptr() == bytes[8..].as_ptr()));
    assert_eq!(&*boxed, twin);
    assert_eq!(format!("{twin:?}"), format!("{value:?}"));

    for bad in [&bytes[..3], &bytes[..7], &bytes[..12]] {
        assert!(FooULE::parse_bytes(bad).is_err(), "{bad:?}");
    }
    let mut not_utf8 = bytes.clone();
    not_utf8[9] = 0xFF;
    assert_eq!(
        FooULE::parse_bytes(&not_utf8).err(),
        Some(tessel::ule::UleError::parse::<str>())
    );
}

#[test]
fn twins_in_a_var_tessel() {
    let values = [foo(2, "b", &[]), foo(1, "", &[1]), foo(3, "ccc", &[3, 3])];
    let stored: <FooULE as tessel::maps::TesselMapKV>::Container = tessel::VarTessel::from_elements(&values);
    let reread = tessel::VarTessel::<FooULE>::parse_bytes(stored.as_bytes()).unwrap();
    let back: Vec<Foo> = reread.iter().map(Foo::from).collect();
    assert_eq!(back, values);
    let mut sorted: Vec<&FooULE> = reread.iter().collect();
    sorted.sort();
    assert_eq!(
        sorted
            .iter()
            .map(|t| t.a)
            .map(u32::from_le_bytes_of)
            .collect::<Vec<_>>(),
        [1, 2, 3]
    );
}

trait FromLeBytes {
    fn from_le_bytes_of(ule: tessel::ule::LeBytes<4>) -> u32;
}
impl FromLeBytes for u32 {
    fn from_le_bytes_of(ule: tessel::ule::LeBytes<4>) -> u32 {
        u32::from_le_bytes(ule.0)
    }
}

#[test]
fn serde_of_the_twin() {
    let value = foo(7, "x", &[1, 2]);
    let boxed: Box<FooULE> = tessel::ule::encode_varule_to_box(&value);
    let json = serde_json::to_string(&*boxed).unwrap();
    assert_eq!(json, r#"{"a":7,"b":"x","c":[1,2]}"#);
    let from_json: Box<FooULE> = serde_json::from_str(&json).unwrap();
    assert_eq!(from_json, boxed);
    assert!(serde_json::from_str::<&FooULE>(&json).is_err());

    let binary = postcard::to_allocvec(&*boxed).unwrap();
    let borrowed: &FooULE = postcard::from_bytes(&binary).unwrap();
    assert_eq!(borrowed, &*boxed);
    assert!(binary.as_ptr_range().contains(&borrowed.b().as_ptr()));
    let owned: Box<FooULE> = postcard::from_bytes(&binary).unwrap();
    assert_eq!(owned, boxed);
}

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
