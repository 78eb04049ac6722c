use tessel::make_ule;

#[make_ule(FooULE)]
fn not_a_type() {}

// The item is looked at before the argument: only the item's error is reported.
#[make_ule()]
fn neither() {}

fn main() {}
