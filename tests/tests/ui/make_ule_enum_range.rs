use tessel::make_ule;

#[make_ule(OneMissingULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum OneMissing {
    A = 5,
    B = 7,
}

#[make_ule(TwoMissingULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum TwoMissing {
    A = 3,
    B = 0,
}

fn main() {
    let _ = (OneMissing::A, OneMissing::B, TwoMissing::A, TwoMissing::B);
}
