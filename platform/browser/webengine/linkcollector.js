// SPDX-License-Identifier: MIT
// The link collector: runs in a script world of its own in every frame of a
// page, so the page's scripts neither see nor change it. The top frame's copy
// walks its document, frames of its origin directly and other frames through
// their own copies, which answer by postMessage marked with a secret that only
// this world's source holds; C++ starts a run with __linkgrabStart(options),
// which gives the whole result as JSON when it is done at once, and otherwise
// reads it with __linkgrabResult() once it is done.
// The secret below is put in by C++ when it installs the script.
(function () {
    'use strict';
    const SECRET = '@SECRET@';
    if (window.__linkgrabResult)
        return;

    /// One collected link: absolute address, element tag, text or alt.
    function Sink(limits) {
        this.links = [];
        this.limits = limits;
        this.full = false;
        this.elements = 0;
    }
    const FETCHABLE = /^(https?|ftp):/i;

    /// `resolved`: the value is an address the engine made absolute already.
    Sink.prototype.add = function (value, base, tag, text, resolved) {
        if (this.full || value === null || value === undefined)
            return;
        let address;
        if (resolved) {
            address = value;
        } else {
            value = String(value).trim();
            if (value === '')
                return;
            try {
                address = new URL(value, base).href;
            } catch (e) {
                return;
            }
        }
        if (!FETCHABLE.test(address))
            return;
        if (this.links.length >= this.limits.maxLinks) {
            this.full = true;
            return;
        }
        // [address, tag, text]: arrays, not objects, keep a long result short.
        this.links.push([address, tag, text ? String(text).trim().slice(0, 200) : '']);
    };

    const SPACE = /[\t\n\f\r ]/;

    /// The addresses of a srcset value, split as HTML splits it.
    function srcsetAddresses(value) {
        const result = [];
        const s = String(value);
        let p = 0;
        while (true) {
            while (p < s.length && (SPACE.test(s[p]) || s[p] === ','))
                ++p;
            if (p >= s.length)
                return result;
            const begin = p;
            while (p < s.length && !SPACE.test(s[p]))
                ++p;
            let url = s.slice(begin, p);
            if (url.endsWith(',')) {
                url = url.replace(/,+$/, '');
                if (url)
                    result.push(url);
                continue;
            }
            result.push(url);
            let state = 'in';
            for (; p < s.length; ++p) {
                const c = s[p];
                if (state === 'in') {
                    if (SPACE.test(c))
                        state = 'after';
                    else if (c === ',') {
                        ++p;
                        break;
                    } else if (c === '(')
                        state = 'parens';
                } else if (state === 'parens') {
                    if (c === ')')
                        state = 'in';
                } else if (!SPACE.test(c)) {
                    state = 'in';
                    --p;
                }
            }
        }
    }

    const CSS_URL = /url\(\s*(?:"((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)'|([^)"'\s]*))\s*\)/gi;

    function unescapeCss(value) {
        return value.replace(/\\([0-9a-fA-F]{1,6})[\t\n\f\r ]?|\\(.)/g, function (all, hex, other) {
            if (hex) {
                const code = parseInt(hex, 16);
                return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)
                    ? '\ufffd' : String.fromCodePoint(code);
            }
            return other;
        });
    }

    /// The url() addresses of a piece of CSS text (a declaration block, a value).
    function cssUrls(text) {
        const result = [];
        if (!text || text.indexOf('url(') < 0 && text.indexOf('URL(') < 0 && !/url\(/i.test(text))
            return result;
        CSS_URL.lastIndex = 0;
        let match;
        while ((match = CSS_URL.exec(text)) !== null) {
            const value = match[1] !== undefined ? match[1] : match[2] !== undefined ? match[2] : match[3];
            if (value)
                result.push(unescapeCss(value));
        }
        return result;
    }

    function textOf(element) {
        const alt = element.getAttribute('alt') || element.getAttribute('title');
        if (alt)
            return alt;
        const text = element.textContent;
        return text ? text.slice(0, 400).replace(/\s+/g, ' ').slice(0, 200) : '';
    }

    /// The rules of a style sheet, those of @media and @supports within it
    /// and of sheets it imports, as far as the page lets them be read.
    function collectSheet(sheet, sink, seen, depth) {
        if (!sheet || seen.has(sheet) || depth > 8 || sink.full)
            return;
        seen.add(sheet);
        let rules;
        try {
            rules = sheet.cssRules;
        } catch (e) {
            return; // of another origin: its rules cannot be read
        }
        const base = sheet.href || document.baseURI;
        const walk = function (list) {
            for (let i = 0; i < list.length && !sink.full; ++i) {
                const rule = list[i];
                if (rule.type === CSSRule.IMPORT_RULE) {
                    sink.add(rule.href, base, 'css', '@import');
                    collectSheet(rule.styleSheet, sink, seen, depth + 1);
                } else if (rule.cssRules) {
                    walk(rule.cssRules);
                } else if (rule.style) {
                    for (const url of cssUrls(rule.style.cssText))
                        sink.add(url, base, 'css', rule.selectorText || '');
                }
            }
        };
        walk(rules);
    }

    /// The links of one document, in the order of its elements. `frames`
    /// gets each frame element's window and the place in `sink` where its
    /// links belong.
    function collectDocument(doc, sink, frames, deadline, depth) {
        const base = doc.baseURI;
        // The rules of every sheet that can be read give their url() below;
        // only a sheet that cannot be read (of another origin) makes each
        // element's computed background worth asking for, which costs time.
        let unreadable = false;
        for (let i = 0; i < doc.styleSheets.length && !unreadable; ++i) {
            try {
                void doc.styleSheets[i].cssRules;
            } catch (e) {
                unreadable = true;
            }
        }
        const view = unreadable ? doc.defaultView : null;
        let timed = false;
        const shadows = [];
        // One tree, and each open shadow tree right after its host.
        const walk = function (root) {
        const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
        let element = root.nodeType === 1 ? root : walker.nextNode();
        while (element && !sink.full) {
            if (++sink.elements > sink.limits.maxElements) {
                sink.full = true;
                sink.reason = 'elements';
                return true;
            }
            if ((sink.elements & 1023) === 0 && Date.now() > deadline) {
                timed = true;
                return true;
            }
            if (element.nodeType === 1 && element.getAttribute) {
                // HTML's names are lower case already; others (SVG's) as written.
                const tag = element.localName || '';
                const attr = element.getAttribute.bind(element);
                switch (tag) {
                case 'a':
                case 'area':
                    // The engine's own resolution where it has one (HTML links).
                    if (typeof element.href === 'string')
                        sink.add(element.hasAttribute('href') ? element.href : null, base, tag, textOf(element), true);
                    else // SVG's a: href, or the older xlink:href
                        sink.add(attr('href') || attr('xlink:href'), base, tag, textOf(element));
                    break;
                case 'link':
                    sink.add(attr('href'), base, 'link', attr('rel') || '');
                    if (attr('imagesrcset'))
                        for (const url of srcsetAddresses(attr('imagesrcset')))
                            sink.add(url, base, 'link', attr('rel') || '');
                    break;
                case 'img':
                case 'source':
                case 'video':
                case 'audio':
                case 'track':
                case 'embed':
                case 'input':
                case 'script':
                case 'image':
                    sink.add(attr('src') || (tag === 'image' ? attr('href') || attr('xlink:href') : null), base, tag,
                             textOf(element));
                    if (attr('srcset'))
                        for (const url of srcsetAddresses(attr('srcset')))
                            sink.add(url, base, tag, textOf(element));
                    if (attr('poster'))
                        sink.add(attr('poster'), base, tag, textOf(element));
                    if (tag === 'input' && attr('formaction'))
                        sink.add(attr('formaction'), base, 'form', attr('name') || '');
                    break;
                case 'iframe':
                case 'frame':
                    sink.add(attr('src'), base, 'frame', attr('title') || attr('name') || '');
                    frames.push({element: element, at: sink.links.length, depth: depth + 1});
                    break;
                case 'object':
                    sink.add(attr('data'), base, 'object', attr('title') || '');
                    break;
                case 'form':
                    sink.add(attr('action'), base, 'form', attr('name') || '');
                    break;
                case 'button':
                    if (attr('formaction'))
                        sink.add(attr('formaction'), base, 'form', textOf(element));
                    break;
                case 'style':
                    break;
                default:
                    break;
                }
                const style = attr('style');
                if (style)
                    for (const url of cssUrls(style))
                        sink.add(url, base, 'css', tag);
                if (view) {
                    const shown = view.getComputedStyle(element);
                    const background = shown ? shown.backgroundImage : '';
                    if (background && background !== 'none')
                        for (const url of cssUrls(background))
                            sink.add(url, base, 'css', tag);
                }
                if (element.shadowRoot) {
                    shadows.push(element.shadowRoot);
                    if (walk(element.shadowRoot))
                        return true;
                }
            }
            element = walker.nextNode();
        }
        return timed;
        };
        walk(doc.documentElement || doc);
        // The sheets of the document and of its shadow trees, those made by
        // script (adopted) included.
        const seen = new Set();
        for (const root of [doc].concat(shadows)) {
            const sheets = Array.from(root.styleSheets || []).concat(Array.from(root.adoptedStyleSheets || []));
            for (let i = 0; i < sheets.length && !sink.full; ++i)
                collectSheet(sheets[i], sink, seen, 0);
        }
        return timed;
    }

    let asked = 0;
    const answers = new Map(); // request id -> {resolve}

    /// Collects this frame's document and, within the limits, its frames':
    /// those of its origin directly, others by asking their collectors.
    /// Calls `done({links, truncated, reasons})` once.
    function collectFrame(doc, limits, deadline, depth, done) {
        const sink = new Sink(limits);
        const frames = [];
        const reasons = new Set();
        if (collectDocument(doc, sink, frames, deadline, depth))
            reasons.add('time');
        if (sink.full)
            reasons.add(sink.reason || 'links');
        // Each frame's links go right after its element's own entry.
        const pieces = new Array(frames.length).fill(null);
        // One more than the frames still to answer, until every frame has been asked.
        let waiting = 1;
        let finished = false;
        const finish = function () {
            if (finished)
                return;
            finished = true;
            const links = [];
            let from = 0;
            frames.forEach(function (frame, i) {
                links.push.apply(links, sink.links.slice(from, frame.at));
                from = frame.at;
                if (pieces[i])
                    for (const link of pieces[i])
                        if (links.length + (sink.links.length - from) < limits.maxLinks)
                            links.push(link);
                        else
                            reasons.add('links');
            });
            links.push.apply(links, sink.links.slice(from));
            done({links: links, reasons: Array.from(reasons)});
        };
        frames.forEach(function (frame, i) {
            if (frame.depth > limits.maxDepth) {
                reasons.add('depth');
                return;
            }
            let inner = null;
            try {
                inner = frame.element.contentDocument;
            } catch (e) {
                inner = null;
            }
            if (inner && inner.documentElement) {
                ++waiting;
                collectFrame(inner, limits, deadline, frame.depth, function (result) {
                    pieces[i] = result.links;
                    result.reasons.forEach(function (r) { reasons.add(r); });
                    if (--waiting === 0)
                        finish();
                });
                return;
            }
            const win = frame.element.contentWindow;
            if (!win)
                return;
            if (asked >= limits.maxFrames) {
                reasons.add('frames');
                return;
            }
            const id = SECRET + ':' + (++asked) + ':' + Math.random();
            ++waiting;
            answers.set(id, function (result) {
                pieces[i] = result.links;
                result.reasons.forEach(function (r) { reasons.add(r); });
                if (--waiting === 0)
                    finish();
            });
            // The frame answers a little before this one must.
            win.postMessage({linkgrab: SECRET, ask: id, limits: limits, deadline: deadline - 250, depth: frame.depth},
                            '*');
        });
        if (--waiting === 0) {
            finish();
            return;
        }
        // A frame that does not answer in time is left out, and said so.
        const left = Math.max(0, deadline - Date.now());
        setTimeout(function () {
            if (!finished) {
                reasons.add('frames');
                finish();
            }
        }, left);
    }

    let handled = 0;
    window.addEventListener('message', function (event) {
        const data = event.data;
        if (!data || typeof data !== 'object' || data.linkgrab !== SECRET)
            return;
        event.stopImmediatePropagation();
        if (++handled > 100000)
            return; // a flood of our own messages cannot have come from our collectors
        if (typeof data.ask === 'string' && event.source === window.parent && event.source !== window) {
            const limits = data.limits;
            collectFrame(document, limits, Math.min(Number(data.deadline), Date.now() + limits.timeLimitMs),
                         Number(data.depth) || 1, function (result) {
                             window.parent.postMessage({linkgrab: SECRET, answer: data.ask, result: result}, '*');
                         });
        } else if (typeof data.answer === 'string' && answers.has(data.answer)) {
            const deliver = answers.get(data.answer);
            answers.delete(data.answer);
            const result = data.result && Array.isArray(data.result.links) ? data.result : {links: [], reasons: []};
            if (!Array.isArray(result.reasons))
                result.reasons = [];
            deliver(result);
        }
    }, true);

    let run = null; // {done, json}

    /// Scrolls the page down a screen at a time until its height stops
    /// growing (or the time is up), then waits until no resource has started
    /// loading for a while; then calls `then`.
    function scrollToEnd(limits, deadline, then) {
        const scroller = document.scrollingElement || document.documentElement;
        let lastHeight = -1;
        let still = 0;
        const step = function () {
            const height = scroller ? scroller.scrollHeight : 0;
            if (Date.now() > deadline) {
                run.reasons.add('scroll');
                return settle();
            }
            still = height === lastHeight && window.scrollY + window.innerHeight >= height - 2 ? still + 1 : 0;
            lastHeight = height;
            if (still >= 3)
                return settle();
            window.scrollBy(0, Math.max(100, window.innerHeight));
            setTimeout(step, limits.scrollStepMs);
        };
        const settle = function () {
            let count = performance.getEntriesByType('resource').length;
            let quiet = 0;
            const idleEnd = Math.min(deadline, Date.now() + limits.idleLimitMs);
            const look = function () {
                const now = performance.getEntriesByType('resource').length;
                quiet = now === count ? quiet + 100 : 0;
                count = now;
                if (quiet >= limits.idleMs || Date.now() > idleEnd)
                    return then();
                setTimeout(look, 100);
            };
            setTimeout(look, 100);
        };
        step();
    }

    window.__linkgrabStart = function (options) {
        const limits = {
            timeLimitMs: options.timeLimitMs || 10000,
            maxLinks: options.maxLinks || 1000000,
            maxElements: options.maxElements || 2000000,
            maxDepth: options.maxDepth || 10,
            maxFrames: options.maxFrames || 500,
            scrollStepMs: options.scrollStepMs || 150,
            idleMs: options.idleMs || 500,
            idleLimitMs: options.idleLimitMs || 3000,
        };
        const started = Date.now();
        const deadline = started + limits.timeLimitMs;
        run = {done: false, json: '', reasons: new Set()};
        const current = run;
        const collect = function () {
            collectFrame(document, limits, deadline, 0, function (result) {
                result.reasons.forEach(function (r) { current.reasons.add(r); });
                // Addresses of the top frame's origin go as their paths, which
                    // keeps a long result short; C++ puts the origin back.
                    const origin = location.origin + '/';
                    const links = result.links;
                    if (origin.length > 2)
                        for (let i = 0; i < links.length; ++i)
                            if (links[i][0].startsWith(origin))
                                links[i][0] = links[i][0].slice(origin.length - 1);
                const json = JSON.stringify({
                    origin: origin.slice(0, -1),
                    links: links,
                    reasons: Array.from(current.reasons),
                });
                // The time taken, the writing of the result included.
                current.json = json.slice(0, -1) + ',"milliseconds":' + (Date.now() - started) + '}';
                current.done = true;
            });
        };
        if (options.scrollToEnd)
            scrollToEnd(limits, started + limits.timeLimitMs * 0.6, collect);
        else
            collect();
        // Done already (no frame of another origin to wait for): the result
        // itself, else true and __linkgrabResult() gives it later.
        return current.done ? current.json : true;
    };

    /// The whole result as JSON once the run is done; '' until then.
    window.__linkgrabResult = function () {
        return run && run.done ? run.json : '';
    };
})();
