function main() { var o = {}; Object.defineProperty(o, "length", { get: Array.prototype.pop }); return o.length; }
