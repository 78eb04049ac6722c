// A field that owns its data (`String`, `Vec<T>`, `Box<str>`, `Box<[T]>`) cannot be
// rebuilt from the twin's bytes, so the twin's default ordering, which compares the
// rebuilt values, does not compile; `#[tessel::skip_derive(Ord)]` leaves it out.
use tessel::make_varule;

#[make_varule(RecordULE)]
#[derive(PartialEq, Eq, PartialOrd, Ord)]
pub struct Record {
    pub id: u32,
    pub name: String,
}

fn main() {}
