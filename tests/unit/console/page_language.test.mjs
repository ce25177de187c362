// Every built-in page picks its texts by the one rule the native side uses: Korean for a Korean language tag and
// for none at all (the host tells pages "ko-KR" for an unknown locale), else English.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { texts as paletteTexts } from '../../../pages/palette/palette.mjs';
import { callTexts } from '../../../pages/palette/call.mjs';
import { clipTexts } from '../../../pages/palette/clips.mjs';
import { textsFor as launcherTexts } from '../../../pages/launcher/texts.mjs';
import { textsFor as gadgetTexts } from '../../../pages/gadget/texts.mjs';
import { textsFor as islandTexts } from '../../../pages/call/island.mjs';

const require = createRequire(import.meta.url);
const surfaces = {
  palette: paletteTexts,
  'palette call': callTexts,
  'palette clips': clipTexts,
  launcher: launcherTexts,
  gadget: gadgetTexts,
  'call island': islandTexts,
  recording: require('../../../pages/recording.js').textsFor,
  'work island': require('../../../pages/work.js').textsFor,
  connection: require('../../../pages/offline.js').textsFor,
};

test('each surface reads Korean or English as the language tag says', () => {
  // WebKit may hand the tag over in lower case.
  const cases = [
    ['ko-KR', 'ko'], ['ko-kr', 'ko'], ['KO', 'ko'], ['ko', 'ko'], ['', 'ko'], [undefined, 'ko'],
    ['en-US', 'en'], ['en', 'en'], ['de-DE', 'en'],
  ];
  for (const [name, pick] of Object.entries(surfaces)) {
    const ko = pick('ko-KR');
    const en = pick('en-US');
    assert.notEqual(ko, en, name);
    for (const [tag, want] of cases) assert.equal(pick(tag), want === 'ko' ? ko : en, `${name} ${String(tag)}`);
  }
});
