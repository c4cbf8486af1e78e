function main() { return new Function("return /" + "(".repeat(200000) + ")".repeat(200000) + "/")(); }
