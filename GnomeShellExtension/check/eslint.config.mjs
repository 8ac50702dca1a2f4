// SPDX-License-Identifier: GPL-3.0-or-later
// The linter's rules for the extension's sources (check/run runs it). ESLint and its recommended rules come
// from the tools folder check/run installs (QUILLORY_EXTENSION_TOOLS), not from the source tree.
import {createRequire} from 'node:module';
import {pathToFileURL} from 'node:url';

const tools = createRequire(`${process.env.QUILLORY_EXTENSION_TOOLS}/`);
const {default: js} = await import(pathToFileURL(tools.resolve('@eslint/js')).href);

// What GJS and GNOME Shell define for every script.
const shellGlobals = {global: 'readonly', log: 'readonly', logError: 'readonly', TextDecoder: 'readonly'};

export default [
    js.configs.recommended,
    {
        rules: {
            'eqeqeq': 'error',
            'prefer-const': 'error',
            'no-shadow': 'error',
            'no-unused-vars': ['error', {args: 'none'}],
            'no-use-before-define': ['error', {functions: false, classes: false}],
            'curly': ['error', 'multi-or-nest', 'consistent'],
            'quotes': ['error', 'single', {avoidEscape: true}],
            'semi': ['error', 'always'],
            'max-len': ['error', {code: 120, ignoreTemplateLiterals: true, ignoreStrings: true}],
        },
    },
    // sensor.js is shared by both entry points; the build puts it in front of one of them.
    {
        files: ['sensor.js'],
        languageOptions: {sourceType: 'script', globals: shellGlobals},
    },
    {
        files: ['legacy.js'],
        languageOptions: {sourceType: 'script', globals: {...shellGlobals, imports: 'readonly', QuillorySensor: 'readonly'}},
    },
    {
        files: ['module.js'],
        languageOptions: {sourceType: 'module', globals: {...shellGlobals, QuillorySensor: 'readonly'}},
    },
    {
        files: ['check/*.mjs'],
        languageOptions: {sourceType: 'module', globals: {process: 'readonly'}},
    },
];
