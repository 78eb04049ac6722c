use tessel::make_ule;

#[make_ule(TypeULE)]
#[derive(Copy, Clone)]
struct Type<T: Copy> {
    a: T,
}

#[make_ule(LifetimeULE)]
struct Lifetime<'a> {
    a: &'a u8,
}

#[make_ule(ConstULE)]
struct Const<const N: usize>([u8; N]);

// The message speaks of a struct also for an enum.
#[make_ule(GenericEnumULE)]
#[repr(u8)]
enum GenericEnum<T> {
    A(T) = 0,
}

// Generics are checked before the helper attributes.
#[make_ule(BadAttrULE)]
#[tessel::unknown]
struct BadAttr<T>(T);

#[make_ule(UnionULE)]
#[repr(C)]
union Union {
    a: u8,
}

fn main() {}
