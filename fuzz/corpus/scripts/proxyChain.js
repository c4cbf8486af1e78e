function main() { var p = {}; for (var i = 0; i < 200000; i++) p = new Proxy(p, {}); return p.x; }
