use tessel::make_ule;

#[make_ule(TupleULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Tuple {
    A = 0,
    B(u8) = 1,
}

#[make_ule(NamedULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Named {
    A { x: u8 } = 0,
}

#[make_ule(EmptyBracesULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum EmptyBraces {
    A {} = 0,
}

#[make_ule(EmptyParensULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum EmptyParens {
    A() = 0,
}

// Its implicit value 1 would fill the range, but it must be written.
#[make_ule(ImplicitULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Implicit {
    A = 0,
    B,
}

const ONE: u8 = 1;

#[make_ule(ExprULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Expr {
    A = 1 + 1,
}

#[make_ule(ConstantULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Constant {
    A = ONE,
}

#[make_ule(ParenULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Paren {
    A = (1),
}

#[make_ule(CastULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Cast {
    A = 1 as u8,
}

#[make_ule(ByteLiteralULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum ByteLiteral {
    A = b'a',
}

// Also refused by the compiler on the re-emitted enum.
#[make_ule(NegativeULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Negative {
    A = -1,
}

#[make_ule(Above64BitsULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Above64Bits {
    A = 18446744073709551616,
}

// Above 255: the value is read, then refused at the variant.
#[make_ule(TooLargeULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum TooLarge {
    A = 255,
    B = 256,
}

// The first failing variant decides.
#[make_ule(FirstULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum First {
    A(u8) = 0,
    B,
}

fn main() {}
