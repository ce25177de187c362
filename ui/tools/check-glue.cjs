// Checks that the glue script is an ES module whose default export is the initialiser and whose factory stays
// inside the module: the page imports it as `import init, * as bindings from '...'`.
// usage: NODE_PATH=/usr/share/nodejs node check-glue.cjs GLUE.js
'use strict';
const fs = require('fs');
const acorn = require('acorn');

const source = fs.readFileSync(process.argv[2], 'utf8');
const ast = acorn.parse(source, { ecmaVersion: 2022, sourceType: 'module' });
const exported = ast.body.filter((n) => n.type.startsWith('Export'));
const defaults = exported.filter((n) => n.type === 'ExportDefaultDeclaration');
const problems = [];
if (defaults.length !== 1) problems.push(`expected one default export, found ${defaults.length}`);
else if (!defaults[0].declaration || defaults[0].declaration.id?.name !== 'init') problems.push('default export is not init');
if (!/\bcreateVantuModule\b/.test(source)) problems.push('module factory missing');
if (/\/work\/|\/build\//.test(source)) problems.push('build paths inside the glue');
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log('glue ok: default export init');
