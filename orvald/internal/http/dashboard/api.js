// Calls to the daemon's HTTP face, on the page's own origin.
//
// Every failure, whether the daemon answered with an error or did not answer at all, becomes
// an ApiError whose message is fit to show the user; nothing is written to the console, since
// several calls (public address, temperature, battery) fail on many machines as a matter of
// course.

export class ApiError extends Error {
  // status: the HTTP status, 0 when no answer came; code: the daemon's gRPC code, if any.
  constructor(message, status, code) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
  }
}

async function call(path, init) {
  let response;
  try {
    response = await fetch(path, {cache: 'no-store', ...init});
  } catch (e) {
    if (e && e.name === 'AbortError') throw e;
    throw new ApiError('the daemon does not answer', 0);
  }
  let text = '';
  try {
    text = await response.text();
  } catch (e) {
    throw new ApiError('the answer was cut off', response.status);
  }
  let body = null;
  if (text) {
    try {
      body = JSON.parse(text);
    } catch (e) {
      body = null;
    }
  }
  if (!response.ok) {
    const message = body && typeof body.message === 'string' && body.message
      ? body.message
      : `${response.status} ${response.statusText}`.trim();
    throw new ApiError(message, response.status, body ? body.code : undefined);
  }
  if (body === null) throw new ApiError('the answer is not JSON', response.status);
  return body;
}

// GET `path` (with `params` as its query); resolves to the decoded JSON.
export function get(path, params, {signal} = {}) {
  const query = params ? `?${new URLSearchParams(params)}` : '';
  return call(path + query, {method: 'GET', headers: {Accept: 'application/json'}, signal});
}

// POST `body` as JSON to `path`: every route that changes something wants exactly this.
export function post(path, body = {}) {
  return call(path, {
    method: 'POST',
    headers: {'Content-Type': 'application/json', Accept: 'application/json'},
    body: JSON.stringify(body),
  });
}

// The text to show for a failed call.
export function describe(error) {
  if (error instanceof ApiError) return error.message;
  return error && error.message ? error.message : String(error);
}
