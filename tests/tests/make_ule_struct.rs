//! `#[make_ule]` on structs: twins, conversions, validation and the optional impls.
#![deny(warnings)]

use core::mem::{align_of, size_of};
use std::collections::hash_map::DefaultHasher;
use std::hash::{Hash, Hasher};
use tessel::make_ule;
use tessel::maps::TesselMapKV;
use tessel::ule::{AsULE, CharULE, UleError, ULE};
use tessel::{Tessel, TesselSlice};

/// A named case: what the call gave, and what it should give.
type Case = (&'static str, Result<(), UleError>, Result<(), UleError>);

#[make_ule(PointULE)]
#[tessel::derive(Debug, Hash)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
pub struct Point {
    pub x: i32,
    y: u16,
    tag: char,
    on: bool,
}

#[make_ule(PairULE)]
#[tessel::derive(Debug)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Pair(u8, i64);

/// One named field: a transparent twin.
#[make_ule(WrapULE)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Wrap {
    value: u32,
}

/// One tuple field, through the macro crate directly.
#[tessel_derive::make_ule(LetterULE)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Letter(char);

#[make_ule(LevelULE)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
enum Level {
    Low = 1,
    High = 2,
}

/// Fields whose types are themselves `make_ule` types, and arrays.
#[make_ule(OuterULE)]
#[tessel::derive(Debug, Hash)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Outer {
    pair: Pair,
    level: Level,
    letter: Letter,
    grid: [u16; 3],
    levels: [Level; 2],
}

/// No `Ord` on the user type: the twin gets none either, so the user may write one.
#[make_ule(NoOrdULE)]
#[tessel::skip_derive(Ord)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
struct NoOrd {
    a: u8,
    b: bool,
}

impl PartialOrd for NoOrdULE {
    fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> {
        Some(self.cmp(other))
    }
}

impl Ord for NoOrdULE {
    /// By `b`, then by `a` backwards.
    fn cmp(&self, other: &Self) -> core::cmp::Ordering {
        let (this, other) = (NoOrd::from_unaligned(*self), NoOrd::from_unaligned(*other));
        this.b.cmp(&other.b).then(other.a.cmp(&this.a))
    }
}

/// No map impl: the user may write one.
#[make_ule(OwnMapULE)]
#[tessel::skip_derive(TesselMapKV, Ord)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
struct OwnMap(u16);

impl TesselMapKV<'_> for OwnMap {
    type Container = Vec<OwnMap>;
    type Slice = [OwnMap];
    type GetType = OwnMap;
    type OwnedType = OwnMap;
}

/// Helper attributes spread over several attributes, with the user's own attributes
/// between them; a where clause without parameters.
#[derive(Copy, Clone)]
#[make_ule(SpreadULE)]
#[tessel::derive(Debug)]
/// Doc comments stay on the user's struct.
#[derive(PartialEq, Eq, PartialOrd, Ord)]
#[tessel::derive(Hash)]
#[derive(Debug)]
struct Spread
where
    u8: Copy,
{
    /// A doc comment on a field.
    #[allow(clippy::all)]
    first: u8,
    second: u32,
}

macro_rules! twin_struct {
    ($name:ident, $twin:ident, $($t:ty),*) => {
        #[make_ule($twin)]
        #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
        struct $name($($t),*);
    };
}

twin_struct!(FromMacro, FromMacroULE, u16, char);

#[make_ule(KeywordsULE)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct r#Keywords {
    r#type: u8,
    r#match: char,
}

macro_rules! pick {
    ($t:ty) => {
        $t
    };
}

/// Doc text with "quotes", a \ backslash, a raw r#"string"#, 'ticks', */ and ✓.
#[make_ule(ExoticULE)]
#[doc = r#"A raw "doc" string."#]
/** A block doc comment with "quotes" and a nested /* comment */. */
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Exotic {
    hex_len: [u16; 0x2],
    from_macro: pick!(u32),
    nested: [[char; 1]; 2],
    absolute: ::core::primitive::i16,
    const_block: [bool; {
        let text = "it's";
        text.len() - 3
    }],
}

/// Visibilities of fields carry over to the twin's fields.
mod inner {
    use tessel::make_ule;

    #[make_ule(VisibleULE)]
    #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
    pub struct Visible {
        pub open: u8,
        pub(crate) krate: u16,
        pub(super) parent: bool,
        pub(in crate::inner) here: u8,
    }

    impl Visible {
        pub fn new(here: u8) -> Self {
            Visible {
                open: 1,
                krate: 2,
                parent: true,
                here,
            }
        }

        pub fn here(twin: VisibleULE) -> u8 {
            twin.here
        }
    }

    #[make_ule(VisibleTupleULE)]
    #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
    pub(crate) struct VisibleTuple(pub u8, pub(crate) bool);
}

fn hash_of<T: Hash>(value: &T) -> u64 {
    let mut hasher = DefaultHasher::new();
    value.hash(&mut hasher);
    hasher.finish()
}

fn bytes_of<T: ULE>(value: T) -> Vec<u8> {
    T::slice_as_bytes(&[value]).to_vec()
}

fn points() -> Vec<Point> {
    vec![
        Point {
            x: -5,
            y: 9,
            tag: 'b',
            on: true,
        },
        Point {
            x: 3,
            y: 1,
            tag: 'a',
            on: false,
        },
        Point {
            x: -5,
            y: 2,
            tag: 'ü',
            on: false,
        },
        Point {
            x: 256,
            y: 0,
            tag: '\u{10FFFF}',
            on: true,
        },
        Point {
            x: 1,
            y: 256,
            tag: '\0',
            on: false,
        },
        Point {
            x: i32::MIN,
            y: u16::MAX,
            tag: 'z',
            on: true,
        },
        Point {
            x: -5,
            y: 9,
            tag: 'a',
            on: true,
        },
    ]
}

fn outers() -> Vec<Outer> {
    vec![
        Outer {
            pair: Pair(1, -1),
            level: Level::High,
            letter: Letter('x'),
            grid: [1, 256, 3],
            levels: [Level::Low, Level::High],
        },
        Outer {
            pair: Pair(1, 1 << 40),
            level: Level::Low,
            letter: Letter('€'),
            grid: [0, 0, u16::MAX],
            levels: [Level::High, Level::High],
        },
        Outer {
            pair: Pair(0, i64::MAX),
            level: Level::Low,
            letter: Letter('a'),
            grid: [9, 9, 9],
            levels: [Level::Low, Level::Low],
        },
    ]
}

#[test]
fn twin_layout() {
    let cases: &[(&str, usize, usize, usize)] = &[
        ("PointULE", size_of::<PointULE>(), align_of::<PointULE>(), 4 + 2 + 3 + 1),
        ("PairULE", size_of::<PairULE>(), align_of::<PairULE>(), 1 + 8),
        ("WrapULE", size_of::<WrapULE>(), align_of::<WrapULE>(), 4),
        ("LetterULE", size_of::<LetterULE>(), align_of::<LetterULE>(), 3),
        (
            "OuterULE",
            size_of::<OuterULE>(),
            align_of::<OuterULE>(),
            9 + 1 + 3 + 6 + 2,
        ),
        ("NoOrdULE", size_of::<NoOrdULE>(), align_of::<NoOrdULE>(), 2),
        ("OwnMapULE", size_of::<OwnMapULE>(), align_of::<OwnMapULE>(), 2),
        ("SpreadULE", size_of::<SpreadULE>(), align_of::<SpreadULE>(), 5),
        ("FromMacroULE", size_of::<FromMacroULE>(), align_of::<FromMacroULE>(), 5),
    ];
    for &(name, size, align, want) in cases {
        assert_eq!(size, want, "size of {name}");
        assert_eq!(align, 1, "alignment of {name}");
    }
}

#[test]
fn twins_hold_little_endian_fields_in_order() {
    let point = Point {
        x: -2,
        y: 0x0102,
        tag: 'é',
        on: true,
    };
    assert_eq!(
        bytes_of(point.to_unaligned()),
        [0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0xE9, 0, 0, 1]
    );
    assert_eq!(
        bytes_of(Pair(7, -2).to_unaligned()),
        [7, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF]
    );
    assert_eq!(
        bytes_of(Wrap { value: 0x0A0B_0C0D }.to_unaligned()),
        [0x0D, 0x0C, 0x0B, 0x0A]
    );
    assert_eq!(bytes_of(Letter('😀').to_unaligned()), [0x00, 0xF6, 0x01]);
    let outer = outers()[0];
    assert_eq!(
        bytes_of(outer.to_unaligned()),
        [1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, b'x', 0, 0, 1, 0, 0, 1, 3, 0, 1, 2]
    );
    assert_eq!(bytes_of(NoOrd { a: 4, b: true }.to_unaligned()), [4, 1]);
    assert_eq!(bytes_of(Spread { first: 1, second: 2 }.to_unaligned()), [1, 2, 0, 0, 0]);
    assert_eq!(bytes_of(FromMacro(0x0304, 'A').to_unaligned()), [4, 3, b'A', 0, 0]);
    // Twin fields are the fields' ULE types and keep the fields' names and visibility.
    let twin: PointULE = point.to_unaligned();
    let (x, y, tag, on) = (twin.x, twin.y, twin.tag, twin.on);
    assert_eq!(
        (i32::from_unaligned(x), y.as_unsigned_int(), tag.to_char(), on),
        (-2, 0x0102, 'é', true)
    );
    let pair = Pair(3, 4).to_unaligned();
    let (first, second) = (pair.0, pair.1);
    assert_eq!((first, second.as_signed_int()), (3, 4));
}

#[test]
fn round_trips() {
    for point in points() {
        assert_eq!(Point::from_unaligned(point.to_unaligned()), point);
    }
    for outer in outers() {
        assert_eq!(Outer::from_unaligned(outer.to_unaligned()), outer);
    }
    for pair in [Pair(0, 0), Pair(255, i64::MIN), Pair(1, -1)] {
        assert_eq!(Pair::from_unaligned(pair.to_unaligned()), pair);
    }
    for wrap in [Wrap { value: 0 }, Wrap { value: u32::MAX }, Wrap { value: 0x1234_5678 }] {
        assert_eq!(Wrap::from_unaligned(wrap.to_unaligned()), wrap);
    }
    for letter in [Letter('\0'), Letter('ß'), Letter(char::MAX)] {
        assert_eq!(Letter::from_unaligned(letter.to_unaligned()), letter);
    }
    for value in [NoOrd { a: 0, b: false }, NoOrd { a: 255, b: true }] {
        assert_eq!(NoOrd::from_unaligned(value.to_unaligned()), value);
    }
    assert_eq!(OwnMap::from_unaligned(OwnMap(513).to_unaligned()), OwnMap(513));
    let spread = Spread {
        first: 9,
        second: 1 << 31,
    };
    assert_eq!(Spread::from_unaligned(spread.to_unaligned()), spread);
    let from_macro = FromMacro(65535, '\u{D7FF}');
    assert_eq!(FromMacro::from_unaligned(from_macro.to_unaligned()), from_macro);
}

#[test]
fn twin_validation() {
    let good = bytes_of(
        Point {
            x: 1,
            y: 2,
            tag: 'c',
            on: true,
        }
        .to_unaligned(),
    );
    let mut two = good.clone();
    two.extend_from_slice(&good);
    let with = |index: usize, byte: u8| {
        let mut bytes = two.clone();
        bytes[index] = byte;
        bytes
    };
    let outer = bytes_of(outers()[0].to_unaligned());
    let outer_with = |index: usize, byte: u8| {
        let mut bytes = outer.clone();
        bytes[index] = byte;
        bytes
    };
    let cases: Vec<Case> = vec![
        ("point x2", PointULE::validate_bytes(&two), Ok(())),
        ("point empty", PointULE::validate_bytes(&[]), Ok(())),
        (
            "point 11",
            PointULE::validate_bytes(&two[..11]),
            Err(UleError::length::<PointULE>(11)),
        ),
        (
            "point bool",
            PointULE::validate_bytes(&with(19, 2)),
            Err(UleError::parse::<bool>()),
        ),
        (
            "point char",
            PointULE::validate_bytes(&with(18, 0x11)),
            Err(UleError::parse::<CharULE>()),
        ),
        ("outer", OuterULE::validate_bytes(&outer), Ok(())),
        (
            "outer level 0",
            OuterULE::validate_bytes(&outer_with(9, 0)),
            Err(UleError::parse::<LevelULE>()),
        ),
        (
            "outer level 3",
            OuterULE::validate_bytes(&outer_with(9, 3)),
            Err(UleError::parse::<LevelULE>()),
        ),
        (
            "outer letter",
            OuterULE::validate_bytes(&outer_with(11, 0xD8)),
            Err(UleError::parse::<CharULE>()),
        ),
        (
            "outer levels",
            OuterULE::validate_bytes(&outer_with(20, 9)),
            Err(UleError::parse::<LevelULE>()),
        ),
        (
            "no ord",
            NoOrdULE::validate_bytes(&[1, 1, 1, 2]),
            Err(UleError::parse::<bool>()),
        ),
        (
            "wrap 3",
            WrapULE::validate_bytes(&[0; 3]),
            Err(UleError::length::<WrapULE>(3)),
        ),
        (
            "letter",
            LetterULE::validate_bytes(&[0, 0, 0x20]),
            Err(UleError::parse::<CharULE>()),
        ),
    ];
    for (name, got, want) in cases {
        assert_eq!(got, want, "{name}");
    }
}

#[test]
fn twins_sort_as_their_values() {
    let mut values = points();
    let mut twins: Vec<PointULE> = values.iter().map(|p| p.to_unaligned()).collect();
    values.sort();
    twins.sort();
    let back: Vec<Point> = twins.into_iter().map(Point::from_unaligned).collect();
    assert_eq!(back, values);

    let mut values = outers();
    let mut twins: Vec<OuterULE> = values.iter().map(|o| o.to_unaligned()).collect();
    values.sort();
    twins.sort();
    assert_eq!(twins.into_iter().map(Outer::from_unaligned).collect::<Vec<_>>(), values);

    let a = Pair(1, -1).to_unaligned();
    let b = Pair(1, 1).to_unaligned();
    assert!(a < b);
    assert_eq!(a.partial_cmp(&b), Some(core::cmp::Ordering::Less));
    assert_eq!(a.max(b), b);

    // With `skip_derive(Ord)` the user's own order applies.
    let mut twins = [
        NoOrd { a: 1, b: false },
        NoOrd { a: 5, b: true },
        NoOrd { a: 2, b: false },
    ]
    .map(tessel::ule::AsULE::to_unaligned);
    twins.sort();
    assert_eq!(
        twins.map(NoOrd::from_unaligned),
        [
            NoOrd { a: 2, b: false },
            NoOrd { a: 1, b: false },
            NoOrd { a: 5, b: true }
        ]
    );
}

#[test]
fn equal_twins_hash_equally() {
    let all = points();
    for a in &all {
        for b in &all {
            let (ta, tb) = (a.to_unaligned(), b.to_unaligned());
            assert_eq!(ta == tb, a == b, "{a:?} == {b:?}");
            if ta == tb {
                assert_eq!(hash_of(&ta), hash_of(&tb));
            }
        }
        // A copy made from the bytes hashes like the original.
        let twin = a.to_unaligned();
        let bytes = bytes_of(twin);
        let reread = PointULE::parse_slice(&bytes).unwrap()[0];
        assert_eq!(hash_of(&reread), hash_of(&twin));
    }
    let (a, b) = (outers()[1].to_unaligned(), outers()[1].to_unaligned());
    assert_eq!(hash_of(&a), hash_of(&b));
    assert_ne!(hash_of(&a), hash_of(&outers()[2].to_unaligned()));
    let spread = Spread { first: 1, second: 2 }.to_unaligned();
    assert_eq!(
        hash_of(&spread),
        hash_of(&Spread { first: 1, second: 2 }.to_unaligned())
    );
}

#[test]
fn twin_debug_prints_the_value() {
    let point = points()[2];
    let twin = point.to_unaligned();
    assert_eq!(format!("{twin:?}"), format!("{point:?}"));
    assert_eq!(format!("{twin:#?}"), format!("{point:#?}"));
    let pair = Pair(3, -3);
    assert_eq!(format!("{:?}", pair.to_unaligned()), "Pair(3, -3)");
    let outer = outers()[0];
    assert_eq!(format!("{:?}", outer.to_unaligned()), format!("{outer:?}"));
    let spread = Spread { first: 1, second: 2 };
    assert_eq!(format!("{:?}", spread.to_unaligned()), "Spread { first: 1, second: 2 }");
}

#[test]
fn tessel_of_values_through_map_types() {
    let values = points();
    let stored: <Point as TesselMapKV<'_>>::Container = Tessel::from_slice(&values);
    assert_eq!(stored.len(), values.len());
    assert_eq!(stored.as_bytes().len(), values.len() * size_of::<PointULE>());

    let reread: <Point as TesselMapKV<'_>>::Container = Tessel::parse_bytes(stored.as_bytes()).unwrap();
    let slice: &<Point as TesselMapKV<'_>>::Slice = reread.as_slice();
    let first: <Point as TesselMapKV<'_>>::GetType = slice.as_ule_slice()[0];
    let owned: <Point as TesselMapKV<'_>>::OwnedType = Point::from_unaligned(first);
    assert_eq!(owned, values[0]);
    assert_eq!(slice.to_vec(), values);
    assert_eq!(reread, stored);

    let outer_bytes = Tessel::from_slice(&outers()).as_bytes().to_vec();
    let slice: &TesselSlice<Outer> = TesselSlice::parse_bytes(&outer_bytes).unwrap();
    assert_eq!(slice.to_vec(), outers());

    let pairs: <Pair as TesselMapKV<'_>>::Container = [Pair(1, 2), Pair(3, 4)].into_iter().collect();
    assert_eq!(pairs.get(1), Some(Pair(3, 4)));
    let _: Option<<Pair as TesselMapKV<'_>>::GetType> = pairs.as_ule_slice().first().copied();

    let mut bad = stored.as_bytes().to_vec();
    bad[9] = 2; // the `on` flag of the first point
    assert_eq!(
        Tessel::<Point>::parse_bytes(&bad).unwrap_err(),
        UleError::parse::<bool>()
    );

    let own: <OwnMap as TesselMapKV<'_>>::Container = vec![OwnMap(1)];
    assert_eq!(own, [OwnMap(1)]);
}

#[test]
fn raw_identifiers_visibility_and_exotic_types() {
    let keywords = r#Keywords {
        r#type: 7,
        r#match: 'k',
    };
    let twin: KeywordsULE = keywords.to_unaligned();
    assert_eq!(KeywordsULE::slice_as_bytes(&[twin]), [7, b'k', 0, 0]);
    assert_eq!(Keywords::from_unaligned(twin), keywords);
    let (kind, matched) = (twin.r#type, twin.r#match);
    assert_eq!((kind, matched.to_char()), (7, 'k'));

    let exotic = Exotic {
        hex_len: [1, 2],
        from_macro: 3,
        nested: [['a'], ['b']],
        absolute: -1,
        const_block: [true],
    };
    let twin = exotic.to_unaligned();
    assert_eq!(size_of::<ExoticULE>(), 4 + 4 + 6 + 2 + 1);
    assert_eq!(
        ExoticULE::slice_as_bytes(&[twin]),
        [1, 0, 2, 0, 3, 0, 0, 0, b'a', 0, 0, b'b', 0, 0, 0xFF, 0xFF, 1]
    );
    assert_eq!(Exotic::from_unaligned(twin), exotic);

    let visible = inner::Visible::new(4);
    let twin: inner::VisibleULE = visible.to_unaligned();
    let (open, krate, parent) = (twin.open, twin.krate, twin.parent);
    assert_eq!(
        (open, krate.as_unsigned_int(), parent, inner::Visible::here(twin)),
        (1, 2, true, 4)
    );
    assert_eq!(inner::Visible::from_unaligned(twin), visible);
    let tuple = inner::VisibleTuple(5, true).to_unaligned();
    let (first, second) = (tuple.0, tuple.1);
    assert_eq!((first, second), (5, true));
}

#[test]
fn local_items() {
    #[make_ule(LocalULE)]
    #[tessel::derive(Debug, Hash)]
    #[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
    struct Local {
        flag: bool,
        wide: u32,
    }
    let local = Local { flag: true, wide: 9 };
    assert_eq!(format!("{:?}", local.to_unaligned()), "Local { flag: true, wide: 9 }");
    let stored: <Local as TesselMapKV<'_>>::Container = Tessel::from_slice(&[local]);
    assert_eq!(stored.get(0), Some(local));
    assert_eq!(hash_of(&local.to_unaligned()), hash_of(&stored.as_ule_slice()[0]));
}
