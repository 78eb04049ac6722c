use tessel::make_ule;

#[make_ule()]
struct Empty(u8);

#[make_ule]
struct NoParens(u8);

#[make_ule(A, B)]
struct Two(u8);

#[make_ule(a::B)]
struct Path(u8);

#[make_ule("A")]
struct Literal(u8);

#[make_ule(type)]
struct Keyword(u8);

#[make_ule(Self)]
struct SelfType(u8);

#[make_ule(_)]
struct Underscore(u8);

fn main() {}
