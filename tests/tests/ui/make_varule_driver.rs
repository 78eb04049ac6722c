use tessel::make_varule;

#[make_varule(TypeULE)]
struct Type<T> {
    a: T,
    b: String,
}

#[make_varule(ConstULE)]
struct Const<const N: usize>([u8; N], String);

#[make_varule(TwoLifetimesULE)]
struct TwoLifetimes<'a, 'b>(&'a str, &'b str);

// Generics are checked before the helper attributes.
#[make_varule(BadAttrULE)]
#[tessel::unknown]
struct BadAttr<T>(T, String);

#[make_varule(BoundULE)]
struct Bound<'a: 'static>(&'a str);

// The helper attributes are read before the lifetime's bounds.
#[make_varule(BoundAndAttrULE)]
#[tessel::derive(Clone)]
struct BoundAndAttr<'a: 'static>(&'a str);

#[make_varule(EnumULE)]
enum Enum {
    A(String),
}

#[make_varule(UnionULE)]
union Union {
    a: u8,
}

#[make_varule(UnitULE)]
struct Unit;

#[make_varule(EmptyULE)]
#[tessel::derive(Debug)]
struct Empty {}

#[make_varule(NoUnsizedULE)]
struct NoUnsized {
    a: u32,
    b: u8,
}

#[make_varule(TupleOrderULE)]
struct TupleOrder<'a>(u32, &'a str, u8);

#[make_varule(FormatULE)]
#[tessel::format(Index8 + 1)]
struct Format<'a> {
    a: &'a str,
    b: &'a [u8],
}

#[make_varule(EmptyFormatULE)]
#[tessel::format()]
struct EmptyFormat {
    a: String,
}

fn main() {}
