// The classes scripts see, and the host's functions: each method forwards its
// arguments to its host object. Run once on a new engine, after the guard, with the
// host object (__host, already global) and the names of the host's methods in the
// order of their tables (ScriptObjects.cpp, scriptTables()): one line a table, the
// host's own first, then each class with its kind (-1: made by the host alone).
//
// Compiled ahead of time, as the guard is (guard.mjs says why).
//
// A script object holds its host object (__o, which attach() and the like read) and
// that object's call method, looked up once: looking a method up on a host object
// makes a new function object each time, which cost more than the call. The method
// keeps its object, so it is called as a plain function.
export default function (global, tables) {
"use strict";
var define = Object.defineProperty;
// What a top-level declaration of a script makes: a property that may be set but
// not deleted.
var declare = function (name, value) {
    define(global, name, { value: value, writable: true, enumerable: true, configurable: false });
};
var attach = function (self, object) {
    define(self, "__o", { value: object });
    define(self, "__c", { value: object.call });
};
declare("__attach", attach);
// A method named by a computed key is born with its name.
var hostMethod = function (name, index) {
    return { [name]() { var call = global.__host.call; return call(index, arguments.length, arguments); } }[name];
};
var objectMethod = function (name, index) {
    return { [name]() { var call = this.__c; return call(index, arguments.length, arguments); } }[name];
};
var classOf = function (name, kind) {
    var made = kind >= 0
        ? function () { attach(this, global.__host.make(kind)); }
        : function () { throw new TypeError("An event is made by the host"); };
    define(made, "name", { value: name, configurable: true });
    return made;
};
var lines = tables.split("\n");
var names = lines[0].split(" ");
for (var i = 0; i < names.length; ++i)
    declare(names[i], hostMethod(names[i], i));
for (var l = 1; l < lines.length; ++l) {
    var words = lines[l].split(" ");
    var made = classOf(words[0], Number(words[1]));
    for (var m = 2; m < words.length; ++m)
        define(made.prototype, words[m], { value: objectMethod(words[m], m - 2) });
    declare(words[0], made);
}
// Host objects the engine hands to scripts (self, events) get their class here.
declare("__global", global);
declare("__wrap", function (className, object) {
    var o = Object.create(global[className].prototype);
    attach(o, object);
    return o;
});
}

// Runs a function for the engine, answering what it returned or what it threw: a
// stop (the watchdog's interruption) passes by the catch.
export function invoke(f, args) {
    try {
        return { ok: true, value: f.apply(undefined, args) };
    } catch (e) {
        return { ok: false, error: e };
    }
}
