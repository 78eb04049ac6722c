use tessel::make_ule;

// The struct is still emitted, and so is the map impl, which names the missing twin.
#[make_ule(UnitULE)]
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
struct Unit;

#[make_ule(BracesULE)]
#[tessel::skip_derive(TesselMapKV)]
struct Braces {}

#[make_ule(ParensULE)]
#[tessel::skip_derive(TesselMapKV)]
struct Parens();

fn main() {
    let _ = (Unit, Braces {}, Parens());
}
