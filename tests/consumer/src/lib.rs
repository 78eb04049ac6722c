//! A user's crate with every form of the macros that exists, built in editions 2021
//! (`tessel-consumer-2021`) and 2024 (`tessel-consumer-2024`, which compiles this same
//! file). The workspace's clippy run checks both with `clippy::pedantic`; the lints below
//! make the expanded code meet a strict user's settings under plain `cargo build` too.
#![no_std]
#![deny(warnings, missing_docs)]
#![warn(clippy::pedantic)]

use tessel::make_ule;
use tessel::ule::{AsULE, VarULE, ULE};

/// `derive(ULE)` on a packed struct with named fields.
#[derive(ULE, Copy, Clone, Debug)]
#[repr(C, packed)]
pub struct Header {
    /// A flag.
    pub flag: bool,
    /// A little-endian count.
    pub count: <u32 as AsULE>::ULE,
}

/// `derive(ULE)` on a packed tuple struct.
#[derive(ULE, Copy, Clone, Debug)]
#[repr(C, packed)]
pub struct Pair(pub u8, pub [u8; 2]);

/// `derive(ULE)` on a transparent struct.
#[derive(ULE, Copy, Clone, Debug)]
#[repr(transparent)]
pub struct Code(pub tessel::ule::CharULE);

/// `derive(VarULE)` with sized fields before a `str`.
#[derive(VarULE)]
#[repr(C, packed)]
pub struct Named {
    /// An id.
    pub id: u8,
    /// The name.
    pub name: str,
}

/// `derive(VarULE)` with one field.
#[derive(VarULE)]
#[repr(transparent)]
pub struct Bytes(pub [u8]);

/// `make_ule` on a struct with named fields, with every `derive` option.
#[make_ule(PointULE)]
#[tessel::derive(Debug, Hash)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Hash, Debug)]
pub struct Point {
    /// x.
    pub x: i32,
    /// y.
    pub y: i32,
    tag: char,
}

/// `make_ule` on a tuple struct without ordering.
#[make_ule(SpanULE)]
#[tessel::skip_derive(Ord)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
pub struct Span(pub u64, pub u16);

/// `make_ule` on a struct with one named field, without map impl.
#[make_ule(IdULE)]
#[tessel::skip_derive(TesselMapKV)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
pub struct Id {
    value: u32,
}

/// `make_ule` on a struct with one tuple field, with both skips and `Debug`.
#[make_ule(FlagULE)]
#[tessel::skip_derive(Ord, TesselMapKV)]
#[tessel::derive(Debug)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
pub struct Flag(pub bool);

/// `make_ule` on an enum of several variants, not starting at 0.
#[make_ule(ColorULE)]
#[tessel::derive(Debug, Hash)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
pub enum Color {
    /// Red.
    Red = 3,
    /// Green.
    Green = 4,
    /// Blue.
    Blue = 5,
}

/// `make_ule` on an enum of one variant, without ordering or map impl.
#[make_ule(UnitULE)]
#[tessel::skip_derive(Ord, TesselMapKV)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
pub enum Unit {
    /// The only value.
    Only = 0,
}

/// Items written by a `macro_rules!` macro: their types arrive as `$ty` fragments.
macro_rules! records {
    ($name:ident, $ule:ident, $raw:ident, $a:ty, $b:ty) => {
        /// A struct from `macro_rules!`.
        #[make_ule($ule)]
        #[tessel::derive(Debug)]
        #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
        pub struct $name {
            /// a.
            pub a: $a,
            /// b.
            pub b: $b,
        }

        /// A packed struct from `macro_rules!`.
        #[derive(ULE, Copy, Clone, Debug)]
        #[repr(C, packed)]
        pub struct $raw(pub <$a as AsULE>::ULE, pub <$b as AsULE>::ULE);
    };
}

records!(Entry, EntryULE, RawEntry, u16, Color);

/// The `make_varule` forms: named and tuple structs, one and several unsized fields, an
/// owning field, a custom `VarULE` field, and every helper attribute.
pub mod make_varule_forms {
    extern crate alloc;

    use alloc::borrow::Cow;
    use alloc::string::String;
    use alloc::vec::Vec;
    use tessel::make_varule;
    use tessel::{Tessel, VarTessel, VarTesselCow};

    /// One sized and one unsized field.
    #[make_varule(LabelULE)]
    #[tessel::derive(Debug, Hash)]
    #[derive(PartialEq, Eq, PartialOrd, Ord, Debug)]
    pub struct Label<'a> {
        /// An id.
        pub id: u32,
        /// The text.
        pub text: Cow<'a, str>,
    }

    /// Several unsized fields of every borrowing kind, a custom field and a format.
    #[make_varule(RecordULE)]
    #[tessel::format(tessel::vecs::Index32)]
    #[tessel::skip_derive(From)]
    #[derive(PartialEq, Eq, PartialOrd, Ord, Debug)]
    pub struct Record<'a> {
        /// The label, stored as its own twin.
        #[tessel::varule(LabelULE)]
        pub label: Label<'a>,
        /// A flag between unsized fields.
        pub flag: bool,
        /// Bytes.
        pub bytes: &'a [u8],
        /// Numbers.
        pub numbers: Tessel<'a, u16>,
        /// Names.
        pub names: VarTessel<'a, str>,
        /// A borrowed or owned string.
        pub note: VarTesselCow<'a, str>,
    }

    /// A tuple struct.
    #[make_varule(CellULE)]
    #[derive(PartialEq, Eq, PartialOrd, Ord, Debug)]
    pub struct Cell<'a>(pub char, pub &'a str, pub Cow<'a, [u8]>);

    /// Owning fields, which need their ordering skipped.
    #[make_varule(OwnedULE)]
    #[tessel::skip_derive(Ord, ToOwned, TesselMapKV)]
    pub struct Owned {
        /// A string.
        pub name: String,
        /// Bytes.
        pub data: Vec<u8>,
    }

    /// Encodes a label and reads it back from the twin's bytes.
    ///
    /// # Panics
    ///
    /// Never: the value round-trips.
    #[must_use]
    pub fn round_trip() -> u32 {
        let label = Label {
            id: 7,
            text: Cow::Borrowed("seven"),
        };
        let boxed: alloc::boxed::Box<LabelULE> = tessel::ule::encode_varule_to_box(&label);
        let back = Label::from(&*boxed);
        assert_eq!(back, label);
        let owned = Owned {
            name: String::from("n"),
            data: alloc::vec![1],
        };
        let twin: alloc::boxed::Box<OwnedULE> = tessel::ule::encode_varule_to_box(&owned);
        let len = tessel::ule::EncodeAsVarULE::<OwnedULE>::encode_var_ule_len(&owned);
        assert_eq!(tessel::ule::VarULE::as_bytes(&*twin).len(), len);
        back.id
    }
}

/// Items declared inside a function, and used there.
///
/// # Panics
///
/// Never: the values round-trip.
#[must_use]
pub fn local_items() -> u8 {
    #[make_ule(LocalULE)]
    #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
    struct Local {
        a: u8,
        b: i64,
    }

    #[make_ule(StateULE)]
    #[repr(u8)]
    #[derive(Copy, Clone, PartialEq, Eq, Debug)]
    enum State {
        Off = 0,
        On = 1,
    }

    let local = Local { a: 1, b: -2 };
    let back = Local::from_unaligned(local.to_unaligned());
    assert_eq!(back, local);
    let state = State::new_from_u8(1).unwrap_or(State::Off);
    assert_eq!(State::from_unaligned(state.to_unaligned()), State::On);
    back.a + u8::from(LocalULE::validate_bytes(&[0; 9]).is_ok()) + u8::from(StateULE::validate_bytes(&[2]).is_err())
}

/// Uses every item, so that a value of each form is made, checked and read back.
///
/// # Panics
///
/// Never: every buffer here is valid.
#[must_use]
pub fn use_all() -> usize {
    let header = Header::parse_slice(&[1, 2, 0, 0, 0]).unwrap()[0];
    let pair = Pair::parse_slice(&[1, 2, 3]).unwrap()[0];
    let code = Code::parse_slice(&[0x41, 0, 0]).unwrap()[0];
    let named = Named::parse_bytes(b"\x07tessel").unwrap();
    let bytes = Bytes::parse_bytes(&[1, 2]).unwrap();
    let point = Point { x: 1, y: -1, tag: 'p' };
    let span = Span(7, 8);
    let id = Id { value: 9 };
    let flag = Flag(true);
    let entry = Entry { a: 5, b: Color::Blue };
    let raw = RawEntry(5u16.to_unaligned(), Color::Red.to_unaligned());
    assert_eq!(Point::from_unaligned(point.to_unaligned()), point);
    assert_eq!(Span::from_unaligned(span.to_unaligned()), span);
    assert_eq!(Id::from_unaligned(id.to_unaligned()), id);
    assert_eq!(Flag::from_unaligned(flag.to_unaligned()), flag);
    assert_eq!(Entry::from_unaligned(entry.to_unaligned()), entry);
    assert_eq!(Color::new_from_u8(4), Some(Color::Green));
    assert_eq!(Unit::from_unaligned(Unit::Only.to_unaligned()), Unit::Only);
    let unit = UnitULE::parse_slice(&[0]).unwrap().len();
    let flag_byte = usize::from(header.flag) + usize::from(pair.0);
    let _ = (code, raw, ColorULE::parse_slice(&[3]), PointULE::parse_slice(&[]));
    flag_byte + named.name.len() + bytes.0.len() + unit + usize::from(local_items())
}

#[cfg(test)]
mod tests {
    #[test]
    fn every_form_works() {
        // 1 + 1 (header, pair) + 6 + 2 (named, bytes) + 1 (unit) + 3 (local items)
        assert_eq!(super::use_all(), 14);
    }
}
