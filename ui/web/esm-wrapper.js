// Appended after the module factory `createVantuModule`: makes the glue an ES module whose default export
// initialises the shell, given the path of its WebAssembly module.
let wasm;  // the module instance, once init() has resolved

async function instantiate(wasmPath, imports) {
  // The page preloads the module with an integrity value; repeat it here, so the bytes actually used are checked.
  const link = [...document.querySelectorAll('link[rel="preload"][as="fetch"]')]
    .find((l) => l.getAttribute('href') === wasmPath);
  const opts = { credentials: 'same-origin' };
  if (link && link.integrity) opts.integrity = link.integrity;
  const response = fetch(wasmPath, opts);
  if (typeof WebAssembly.instantiateStreaming === 'function') {
    try {
      return await WebAssembly.instantiateStreaming(response, imports);
    } catch (e) {
      const r = await response;
      if (r.headers.get('Content-Type') === 'application/wasm') throw e;
      console.warn('streaming compile unavailable (Content-Type ' + r.headers.get('Content-Type') + '):', e);
    }
  }
  const bytes = await (await response).arrayBuffer();
  return WebAssembly.instantiate(bytes, imports);
}

export default async function init(wasmPath) {
  if (wasm) return wasm;
  const path = String(wasmPath);
  let fail;
  const failed = new Promise((_, reject) => { fail = reject; });
  const ready = createVantuModule({
    // Replaces the factory's own loader; the start function runs once the instance is received.
    instantiateWasm(imports, receiveInstance) {
      instantiate(path, imports).then((r) => receiveInstance(r.instance, r.module), fail);
      return {};
    },
    onAbort(what) { console.error('vantu shell stopped:', what); },
  });
  wasm = await Promise.race([ready, failed]);  // the factory's promise never settles when instantiation fails
  return wasm;
}
