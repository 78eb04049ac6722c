// Every unsized field borrows, but the struct has no lifetime to tie the conversion
// back to: the conversion is an error, and what relies on it fails with it.
use tessel::make_varule;

#[make_varule(StaticULE)]
#[tessel::skip_derive(Ord)]
pub struct Static {
    pub id: u8,
    pub name: &'static str,
}

fn main() {}
