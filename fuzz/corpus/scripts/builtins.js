var o = {}; Object.defineProperty(o, "toString", { get: Object.prototype.toLocaleString });
var p = new Proxy([], { get: Reflect.get, has: Reflect.has });
function main() { try { String(o); } catch (e) { } return JSON.stringify([p, new Map(), /x/g, Symbol.iterator.toString(), Array.from("ab").flat]); }
