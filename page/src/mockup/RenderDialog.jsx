import { frameAt, WK_STYLE_ADJ } from './frames.js';
import { cls } from './classes.js';
import { Ph } from './Ph.jsx';

const HEARTH = WK_STYLE_ADJ.Hearth;
const FILL = { width: '100%', height: '100%' };
const GALLERY_TILES = [0, 1, 2, 3, 5, 7, 9, 10];
const RECEIPT_THUMBS = [0, 3, 9];
const GALLERY_HOST = 'share.tessarine.app';
const ACCOUNT = 'jules@marlowphoto.example';

const TEXTS = {
  gallery: {
    sub: 'Rendered locally, then uploaded to a gallery.',
    format: 'JPEG · q95',
    folder: 'Rowan-Tilde-Barn-Gallery',
  },
  local: {
    sub: 'Rendered into a folder on this computer.',
    format: 'JPEG · q92',
    folder: 'Local Export',
  },
};

export const dialogTexts = (dest) => (dest === 'gallery' ? TEXTS.gallery : TEXTS.local);

function Bullets({ items }) {
  return (
    <ul class="rd-bullets">
      {items.map((item) => (
        <li key={item}>
          <span class="rd-diamond">◇</span>
          {item}
        </li>
      ))}
    </ul>
  );
}

function CardText({ title, line, bullets, on }) {
  return (
    <div class="rd-card-text">
      {on && <span class="rd-tick">✓</span>}
      <div class="rd-card-title">{title}</div>
      <p class="rd-card-line">{line}</p>
      <Bullets items={bullets} />
    </div>
  );
}

function GalleryCard({ on, hovered }) {
  return (
    <div data-t="dest-gallery" class={cls('rd-card', on && 'on', hovered && !on && 'hov')}>
      <span class="rd-rec">Recommended</span>
      <div class="rd-mini">
        <div class="rd-browser-bar">
          <i />
          <i />
          <i />
          <span class="rd-link">{GALLERY_HOST}/g/rowan-tilde</span>
        </div>
        <div class="rd-tiles">
          {GALLERY_TILES.map((photo, pos) => (
            <div key={photo} class="rd-tile" style={{ opacity: on ? 1 : 0.55, transitionDelay: `${pos * 45}ms` }}>
              <Ph i={photo} adj={HEARTH} style={FILL} />
            </div>
          ))}
        </div>
      </div>
      <CardText
        on={on}
        title="A client gallery"
        line="One link your client opens in a browser — full-size JPEGs, quality 95, sRGB."
        bullets={['Share by link, nothing to download first', 'Local JPEG copies saved here too', 'Needs a Tessarine account']}
      />
    </div>
  );
}

function FolderCard({ on }) {
  return (
    <div class={cls('rd-card', on && 'on')}>
      <div class="rd-mini rd-listing">
        <div class="rd-listing-h">▤ Rowan-Tilde-Barn</div>
        {[0, 1, 2, 3].map((i) => (
          <div key={i} class="rd-file">
            <i />
            {frameAt(i).name.replace('.CR3', '.jpg')}
          </div>
        ))}
        <div class="rd-more">+20 more</div>
      </div>
      <CardText
        on={on}
        title="Files in a folder"
        line="Rendered onto this computer only. JPEG or 16-bit TIFF, your colour space."
        bullets={['Four presets, full advanced control', 'No account, nothing uploaded', 'You deliver the files yourself']}
      />
    </div>
  );
}

function Form({ gallery, hot }) {
  return (
    <div class="render-form">
      <div class="rd-head">
        <div class="rd-title">Render &amp; Deliver</div>
        <p class="rd-intro">
          Your original RAW files stay untouched. We save a full-quality copy locally first, then upload it only when
          you choose a gallery.
        </p>
      </div>
      <div class="rd-body">
        <section>
          <div class="rd-label">Photos to render</div>
          <div class="rd-select">
            Picks (24)<span class="rd-caret">▾</span>
          </div>
          <p class="rd-note">
            <b>24</b> photos will be rendered.
          </p>
        </section>
        <section>
          <div class="rd-label">Where these 24 photos land</div>
          <div class="rd-info">
            <span class="rd-diamond">◇</span>
            Every photo is rendered onto this computer first. A gallery is one extra step after that — nothing uploads
            until you pick one.
          </div>
          <div class="rd-cards">
            <GalleryCard on={gallery} hovered={hot === 'dest-gallery'} />
            <FolderCard on={!gallery} />
          </div>
          <p class="rd-note">
            Local folder: <span class="rd-path">D:\Shoots\2026\Rowan-Tilde-Barn</span>
          </p>
        </section>
      </div>
      <div class="rd-foot">Nothing leaves this computer until you pick a gallery.</div>
    </div>
  );
}

function Receipt({ gallery, hot, safePop }) {
  const texts = dialogTexts(gallery ? 'gallery' : 'local');
  return (
    <div class="rd-rail">
      <div class="rd-receipt">
        <div class="rd-kicker">What will happen</div>
        <div class="rd-count">24 photos</div>
        <div class="rd-sub">{texts.sub}</div>
        <div class="rd-thumbs">
          {RECEIPT_THUMBS.map((photo) => (
            <div key={photo} class="rd-thumb">
              <Ph i={photo} adj={HEARTH} style={FILL} />
            </div>
          ))}
          <div class="rd-thumb rd-more-n">+21</div>
        </div>
        <div class="rd-lines">
          <div class="rd-line">
            <span>Format</span>
            <span class="rd-v">{texts.format}</span>
          </div>
          <div class="rd-line">
            <span>Size</span>
            <span class="rd-v">Full resolution</span>
          </div>
          <div class="rd-line">
            <span>Colour</span>
            <span class="rd-v">sRGB</span>
          </div>
          <div class="rd-line">
            <span>Folder</span>
            <span class="rd-v">
              <span class="rd-faint">…\</span>
              {texts.folder}
            </span>
          </div>
        </div>
        <div class={cls('rd-safe', safePop && 'pop')}>◐ Your RAW files are never modified</div>
      </div>
      <div class="rd-action">
        {gallery ? (
          <span data-t="cta" class={cls('btn-push modal-cta', hot === 'cta' && 'hot')}>
            Render &amp; create gallery <b>→</b>
          </span>
        ) : (
          <span class={cls('btn-push modal-cta', hot === 'cta' && 'hot')}>
            Render 24 as JPEG <b>→</b>
          </span>
        )}
        {gallery && (
          <div class="rd-fine">
            Connected as {ACCOUNT} · <span class="rd-disconnect">Disconnect</span>
          </div>
        )}
      </div>
    </div>
  );
}

// The "Render & Deliver" dialog over the window; `modal` fades and grows it in.
export function RenderDialog({ modal, dest, hot, safePop }) {
  const gallery = dest === 'gallery';
  return (
    <div class="rd-scrim" style={{ opacity: modal }}>
      <div class="modal render-modal" style={{ transform: `scale(${0.965 + 0.035 * modal})` }}>
        <Form gallery={gallery} hot={hot} />
        <Receipt gallery={gallery} hot={hot} safePop={safePop} />
      </div>
    </div>
  );
}
