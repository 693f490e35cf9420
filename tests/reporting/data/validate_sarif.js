// Validates SARIF logs against the SARIF 2.1.0 JSON schema.
// Usage: node validate_sarif.js SCHEMA LOG...   (ajv and ajv-formats found through NODE_PATH)
// sarif-2.1.0.json beside this script is the schema shipped in the npm package
// @microsoft/sarif-multitool-linux 5.7.0 (MIT), a JSON Schema 2020-12 rendering of SARIF 2.1.0; five
// description texts are reworded, nothing that validation reads.
"use strict";
const fs = require("fs");
const Ajv2020 = require("ajv/dist/2020");
const addFormats = require("ajv-formats");

const [schemaPath, ...logs] = process.argv.slice(2);
const ajv = new Ajv2020({ allErrors: true, strict: false });
addFormats(ajv);
const validate = ajv.compile(JSON.parse(fs.readFileSync(schemaPath, "utf8")));
let failed = false;
for (const path of logs) {
  if (!validate(JSON.parse(fs.readFileSync(path, "utf8")))) {
    failed = true;
    console.log(`${path}: ${ajv.errorsText(validate.errors, { separator: "\n  " })}`);
  }
}
process.exit(failed ? 1 : 0);
