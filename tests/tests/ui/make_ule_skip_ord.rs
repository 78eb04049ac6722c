use tessel::make_ule;
use tessel::ule::AsULE;

// With `#[tessel::skip_derive(Ord)]` the twin has no ordering.
#[make_ule(PointULE)]
#[tessel::skip_derive(Ord)]
#[derive(Copy, Clone, PartialEq, Eq)]
struct Point {
    x: u8,
    y: u8,
}

#[make_ule(LevelULE)]
#[tessel::skip_derive(Ord)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq)]
enum Level {
    Low = 0,
}

fn main() {
    let a = Point { x: 1, y: 2 }.to_unaligned();
    let _ = a < a;
    let b = Level::Low.to_unaligned();
    let _ = b < b;
}
