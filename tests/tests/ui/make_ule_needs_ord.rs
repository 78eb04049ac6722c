use tessel::make_ule;

// Without `#[tessel::skip_derive(Ord)]` the twin compares as the user's values do, so the
// user's struct must implement `Ord`.
#[make_ule(PointULE)]
#[derive(Copy, Clone, PartialEq, Eq)]
struct Point {
    x: u8,
    y: u8,
}

fn main() {}
