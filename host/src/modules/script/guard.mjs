// The guard, run first on a new engine, when every function it can reach is a
// built-in. Every built-in function (a method, an accessor, a static function) is put
// behind a small script function that calls it, so that each built-in call is a call
// the engine counts against its depth limit (ScriptEngine.cpp sets that limit from the
// stack): built-ins that call one another (a getter that is Array.prototype.pop, a
// bound Reflect.get, String() of an array that holds itself) would otherwise recurse
// in C++ until the stack ends. Proxies nested in proxies recurse inside the engine on
// every access: they may nest MaxProxyDepth deep. Patterns of regular expressions, and
// text for the compiler (eval, the Function constructors: its regular-expression
// literals), are checked for their nesting, and built-ins whose one step would take
// more than a call's memory limit are refused. The originals stay in this function's
// closure, out of scripts' reach: the module keeps nothing at its top level, and
// scripts cannot import modules (they are compiled as scripts, which have no import).
//
// It is compiled ahead of time (qmlcachegen, host/CMakeLists.txt) into the script
// module's resources, so that an engine's start neither parses nor compiles it; the
// text beside it is what the engine falls back to if Qt at run time is not the Qt it
// was compiled for.
export default function (global, maxNesting, memoryLimit) {
"use strict";
var apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys;
var getPrototypeOf = Object.getPrototypeOf, getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var defineProperty = Object.defineProperty;
var push = Array.prototype.push, pop = Array.prototype.pop;
var charCodeAt = String.prototype.charCodeAt;
var RawProxy = Proxy, rawRevocable = Proxy.revocable, RawRegExp = RegExp;
var depths = new WeakMap(), depthOf = WeakMap.prototype.get, setDepth = WeakMap.prototype.set;
var has = Set.prototype.has;
var MaxProxyDepth = 100;
var named = function (w, native) {
    defineProperty(w, "name", { value: native.name, configurable: true });
    defineProperty(w, "length", { value: native.length, configurable: true });
    return w;
};
// A wrapper is a method named by a computed key, so that it is born with the
// built-in's name, and declared with as many parameters as the built-in's length:
// no defineProperty for either. Built-ins of other lengths are renamed afterwards.
var wrappers = [
    function (key, native) { return { [key]() { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a) { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a, b) { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a, b, c) { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a, b, c, d) { return apply(native, this, arguments); } }[key]; }
];
var wrap = function (native) {
    var name = native.name, length = native.length;
    if (typeof name === "string" && length >= 0 && length < wrappers.length) {
        var w = wrappers[length](name, native);
        if (w.name === name && w.length === length)
            return w;
    }
    return named({ f() { return apply(native, this, arguments); } }.f, native);
};
var checkPattern = function (pattern) {
    if (typeof pattern !== "string")
        return;
    var depth = 0;
    for (var i = 0; i < pattern.length; ++i) {
        var c = apply(charCodeAt, pattern, [i]);
        if (c === 92) ++i;
        else if (c === 40 && ++depth > maxNesting)
            throw new SyntaxError("The regular expression nests groups deeper than " + maxNesting);
        else if (c === 41 && depth > 0) --depth;
    }
};
// Text for the compiler (eval, new Function): brackets nested as a script file may nest
// them, so that no regular-expression literal in it nests deeper either.
var checkText = function (text) {
    if (typeof text !== "string")
        return;
    var depth = 0;
    for (var i = 0; i < text.length; ++i) {
        var c = apply(charCodeAt, text, [i]);
        if ((c === 40 || c === 91 || c === 123) && ++depth > maxNesting)
            throw new SyntaxError("The text nests brackets deeper than " + maxNesting);
        else if ((c === 41 || c === 93 || c === 125) && depth > 0) --depth;
    }
};
var isObject = function (v) { return (typeof v === "object" && v !== null) || typeof v === "function"; };
var proxyDepth = function (target, handler) {
    var a = isObject(target) ? apply(depthOf, depths, [target]) || 0 : 0;
    var b = isObject(handler) ? apply(depthOf, depths, [handler]) || 0 : 0;
    var d = (a > b ? a : b) + 1;
    if (d > MaxProxyDepth)
        throw new RangeError("Proxies nested deeper than " + MaxProxyDepth);
    return d;
};
// eval is put behind its own guard below.
var skip = new Set([global.eval]);
// The objects the walk has been through. This engine's Set looks a value up by going
// through all it holds, which over the walk's objects (some 1,600) cost most of an
// engine's start: functions go in lists by their name instead, each searched alone,
// the other objects in one list. A name is read plainly: nothing but built-ins exists
// yet, and no built-in function's name is an accessor.
var seenFunctions = Object.create(null), seenObjects = [];
var visit = function (object) {
    var list = seenObjects;
    if (typeof object === "function") {
        var name = object.name;
        if (typeof name !== "string")
            name = "";
        list = seenFunctions[name];
        if (list === undefined)
            list = seenFunctions[name] = [];
    }
    for (var i = 0; i < list.length; ++i)
        if (list[i] === object)
            return false;
    list[list.length] = object;
    return true;
};
// A built-in whose own keys are its length and name alone, and whose prototype is
// Function.prototype (walked from Function), has nothing in it to walk: it is not
// queued, which spares the walk most of its objects.
var FunctionPrototype = getPrototypeOf(function () {});
var bare = function (f) {
    if (typeof f !== "function" || getPrototypeOf(f) !== FunctionPrototype)
        return false;
    var k = ownKeys(f);
    return k.length === 2 && ((k[0] === "length" && k[1] === "name") || (k[0] === "name" && k[1] === "length"));
};
var queue = [global];
var seed = function (make) { try { apply(push, queue, [make()]); } catch (e) { } };
seed(function () { return getPrototypeOf([][Symbol.iterator]()); });
seed(function () { return getPrototypeOf(new Map().entries()); });
seed(function () { return getPrototypeOf(new Set().values()); });
seed(function () { return getPrototypeOf(""[Symbol.iterator]()); });
seed(function () { return getPrototypeOf(/x/[Symbol.matchAll]("")); });
seed(function () { return getPrototypeOf(function* () {}); });
seed(function () { return getPrototypeOf((function* () {})()); });
seed(function () { return (function () { "use strict"; return getOwnPropertyDescriptor(arguments, "callee").get; })(); });
while (queue.length) {
    var object = apply(pop, queue, []);
    if (!isObject(object) || !visit(object))
        continue;
    apply(push, queue, [getPrototypeOf(object)]);
    var keys = ownKeys(object);
    var isFunction = typeof object === "function";
    for (var i = 0; i < keys.length; ++i) {
        // A built-in function's length and name are a number and a text: nothing in
        // them to wrap or to walk into.
        if (isFunction && (keys[i] === "length" || keys[i] === "name"))
            continue;
        var d = getOwnPropertyDescriptor(object, keys[i]);
        var changed = false;
        if ("value" in d) {
            if (!bare(d.value))
                apply(push, queue, [d.value]);
            // Constructors keep their identity (instanceof, prototype): what they
            // call back into is itself behind a wrapper.
            if (typeof d.value === "function" && !apply(has, skip, [d.value]) && !("prototype" in d.value) && d.value !== RawProxy) {
                d.value = wrap(d.value);
                // A property that may be set and changed keeps its attributes when
                // set: cheaper than defining it again.
                if (d.writable && d.configurable) {
                    object[keys[i]] = d.value;
                    continue;
                }
                changed = true;
            }
        } else {
            if (d.get) { if (!bare(d.get)) apply(push, queue, [d.get]); d.get = wrap(d.get); changed = true; }
            if (d.set) { if (!bare(d.set)) apply(push, queue, [d.set]); d.set = wrap(d.set); changed = true; }
        }
        if (changed && d.configurable)
            defineProperty(object, keys[i], d);
    }
}
var GuardedProxy = function Proxy(target, handler) {
    if (new.target === undefined)
        throw new TypeError("Constructor Proxy requires 'new'");
    var d = proxyDepth(target, handler);
    var p = construct(RawProxy, [target, handler]);
    apply(setDepth, depths, [p, d]);
    return p;
};
defineProperty(GuardedProxy, "revocable", { writable: true, configurable: true, value: named({ f(target, handler) {
    var d = proxyDepth(target, handler);
    var r = rawRevocable(target, handler);
    apply(setDepth, depths, [r.proxy, d]);
    return r;
} }.f, rawRevocable) });
defineProperty(global, "Proxy", { writable: true, configurable: true, value: GuardedProxy });
var GuardedRegExp = function RegExp(pattern, flags) {
    checkPattern(pattern);
    return construct(RawRegExp, arguments, new.target === undefined ? RawRegExp : new.target);
};
ownKeys(RawRegExp).forEach(function (key) {
    if (key !== "prototype" && key !== "length" && key !== "name")
        defineProperty(GuardedRegExp, key, getOwnPropertyDescriptor(RawRegExp, key));
});
defineProperty(GuardedRegExp, "prototype", { value: RawRegExp.prototype });
defineProperty(RawRegExp.prototype, "constructor", { writable: true, configurable: true, value: GuardedRegExp });
defineProperty(global, "RegExp", { writable: true, configurable: true, value: GuardedRegExp });
// eval runs its text in the global scope (an indirect eval): a direct one cannot be
// put behind a function.
var rawEval = global.eval;
defineProperty(global, "eval", { writable: true, configurable: true, value: named({ f(text) {
    checkText(text);
    return rawEval(text);
} }.f, rawEval) });
var guardConstructor = function (Raw) {
    var Guarded = function () {
        for (var i = 0; i < arguments.length; ++i)
            checkText(String(arguments[i]));
        return construct(Raw, arguments, new.target === undefined ? Raw : new.target);
    };
    defineProperty(Guarded, "name", { value: Raw.name, configurable: true });
    defineProperty(Guarded, "length", { value: Raw.length, configurable: true });
    defineProperty(Guarded, "prototype", { value: Raw.prototype });
    defineProperty(Raw.prototype, "constructor", { writable: false, configurable: true, value: Guarded });
    return Guarded;
};
defineProperty(global, "Function", { writable: true, configurable: true, value: guardConstructor(Function) });
guardConstructor(getPrototypeOf(function* () {}).constructor);
["match", "matchAll", "search", "split", "replace", "replaceAll"].forEach(function (name) {
    var d = getOwnPropertyDescriptor(String.prototype, name);
    if (!d) return;
    var inner = d.value;
    d.value = named({ f(pattern) { checkPattern(pattern); return apply(inner, this, arguments); } }.f, inner);
    defineProperty(String.prototype, name, d);
});
// Built-ins that ask for all their memory in one step, before the watchdog can look:
// refused up front when that alone is past the limit.
var tooLarge = function (what, bytes) {
    if (bytes > memoryLimit)
        throw new RangeError(what + " would take more than " + memoryLimit / 1048576 + " MiB");
};
var textLength = function (value) { return value === undefined ? 1 : String(value).length; };
var guardSize = function (object, name, bytes) {
    var d = getOwnPropertyDescriptor(object, name);
    var inner = d.value;
    d.value = named({ f() { tooLarge(name, bytes(this, arguments)); return apply(inner, this, arguments); } }.f, inner);
    defineProperty(object, name, d);
};
guardSize(String.prototype, "repeat", function (self, a) { return String(self).length * Number(a[0]) * 2; });
guardSize(String.prototype, "padStart", function (self, a) { return Number(a[0]) * 2; });
guardSize(String.prototype, "padEnd", function (self, a) { return Number(a[0]) * 2; });
guardSize(Array.prototype, "join", function (self, a) { return (Number(self.length) - 1) * textLength(a[0]) * 2; });
guardSize(Array.prototype, "fill", function (self, a) {
    var length = Number(self.length), start = a.length > 1 ? Number(a[1]) : 0, end = a.length > 2 ? Number(a[2]) : length;
    if (start < 0) start += length;
    if (end < 0) end += length;
    return (Math.min(end, length) - Math.max(start, 0)) * 16;
});
}
